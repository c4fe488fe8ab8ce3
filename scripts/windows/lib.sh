# Settings, cache keys and the build driver of the Windows build; sourced by the scripts in this
# folder and by scripts/test-windows.sh.
KW_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KW_ROOT=$(cd "$KW_HERE/../.." && pwd)
# The knobs, none of them part of any cache key: the cache root, make's parallelism for each
# library and for Kelmora's own cross build, and the folder that holds a build tree per triplet.
KW_CACHE=${KELMORA_WINDOWS_CACHE:-/var/cache/kelmora-windows}
KW_JOBS=${KELMORA_WINDOWS_JOBS:-8}
KW_SRC=$KW_CACHE/src
kw_build_dir() { echo "${KELMORA_WINDOWS_BUILD_DIR:-$KW_ROOT}/build-$1"; }
# The triplets built when none is named: the 32-bit one, and the 64-bit one on 4 cores or more.
KW_TRIPLETS=(i686-w64-mingw32)
[ "$(nproc)" -lt 4 ] || KW_TRIPLETS+=(x86_64-w64-mingw32)

kw_log() { printf '[windows %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

# Seconds since the epoch, for the timing log.
kw_now() { date +%s; }

# Runs a Windows program under Wine in the shared smoke-test prefix; without Wine's menu builder,
# as scripts/windows/wine.sh.
kw_wine() {
    WINEPREFIX=${KW_WINEPREFIX:-$KW_CACHE/wine} WINEDEBUG=-all \
        WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' wine "$@"
}

# The MinGW-w64 compilers must use posix threads (std::thread, std::mutex). g++ -v is read whole:
# in a pipe, grep -q's early exit could end it by SIGPIPE, which pipefail reports as a failure.
kw_check_compiler() {
    local t=$1
    grep -q '^Thread model: posix' <<<"$("$t-g++" -v 2>&1)" ||
        { echo "$t-g++ does not use posix threads; install g++-mingw-w64-*-posix" >&2; return 1; }
}

# Compiler identity, part of every key: a new MinGW release rebuilds everything.
kw_toolchain_id() {
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
        mingw-w64-i686-dev mingw-w64-x86-64-dev 2>/dev/null
}

. "$KW_HERE/versions.sh"
KW_LIBS=(openssl curl libxml2 qt gtest json httplib)
# What the programs carry inside them; the other libraries serve their tests only.
KW_SHIPPED=(qt openssl curl libxml2 json)
declare -A DEP_PREFIX DEP_VERSION KW_DEB=()

# The versions of Debian's source package SOURCE that apt's deb-src index offers.
kw_offered() { apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'; }

# Whether every pinned version is known without asking Debian again: unpacked, fetched instead
# (kw_fetch), or in apt's index.
kw_pins_known() {
    local source pinned
    for source in "${!KW_PINNED[@]}"; do
        pinned=${KW_PINNED[$source]}
        [ -d "$(kw_tree "$source" "$pinned")" ] || [ -f "$(kw_instead "$source" "$pinned")" ] ||
            grep -qxF -- "$pinned" <<<"$(kw_offered "$source")" || return 1
    done
}

# The Debian versions read, newest first.
kw_newest_first() {
    local v sorted=() i
    while read -r v; do
        [ -n "$v" ] || continue
        i=0
        while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do
            i=$((i + 1))
        done
        sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
    done
    [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# Where a version fetched instead of SOURCE's PINNED one is written down (kw_fetch).
kw_instead() { echo "$KW_SRC/$1-$2.instead"; }

# The version of SOURCE to build for the PINNED one. Debian keeps only the newest revision of a
# source package in each suite, so a pinned one goes with the suite's next update. In this order:
# PINNED once its tree is unpacked; the version fetched instead of it before (kw_fetch); PINNED
# while apt's index offers it; else the newest one offered. Any but PINNED is said in a line.
kw_pick() {
    local source=$1 pinned=$2 instead offered newest
    if [ -d "$(kw_tree "$source" "$pinned")" ]; then
        echo "$pinned"
        return
    fi
    instead=$(kw_instead "$source" "$pinned")
    if [ -f "$instead" ]; then
        newest=$(cat "$instead")
        kw_log "$source $pinned is no longer in Debian's archive:" \
            "building $newest, fetched instead of it"
        echo "$newest"
        return
    fi
    offered=$(kw_offered "$source")
    if grep -qxF -- "$pinned" <<<"$offered"; then
        echo "$pinned"
        return
    fi
    newest=$(kw_newest_first <<<"$offered" | head -n1)
    [ -n "$newest" ] || { kw_log "Debian offers no source package $source"; return 1; }
    kw_log "$source $pinned is no longer in Debian's archive: building $newest, the newest offered"
    echo "$newest"
}

# Unpacks the source package of recipe LIB, at the version chosen for it, into its tree unless
# that is there. apt's index can name a version that the archive no longer has: then the next one
# offered, newest first, is taken. A version other than the pinned one is written down as fetched
# instead of it, so that kw_pick chooses it from now on. Each tree is unpacked aside and renamed
# into place last.
kw_fetch() {
    local v unpack found pinned instead
    kw_recipe "$1"
    [ -n "$SOURCE" ] || return 0
    pinned=${KW_PINNED[$SOURCE]}
    instead=$(kw_instead "$SOURCE" "$pinned")
    mkdir -p "$KW_SRC"
    for v in "$DEB" $(kw_offered "$SOURCE" | kw_newest_first | grep -vxF -- "$DEB"); do
        if [ ! -d "$(kw_tree "$SOURCE" "$v")" ]; then
            unpack=$(mktemp -d "$KW_SRC/.unpack.XXXXXX")
            if ! (cd "$unpack" && apt-get source -q --only-source "$SOURCE=$v" >/dev/null); then
                rm -rf "$unpack"
                kw_log "$SOURCE $v: not in Debian's archive"
                continue
            fi
            found=$(ls -d "$unpack/$SOURCE"-*/)
            mv -T "${found%/}" "$(kw_tree "$SOURCE" "$v")"
            rm -rf "$unpack"
        fi
        if [ "$v" != "$pinned" ] && [ "$(cat "$instead" 2>/dev/null)" != "$v" ]; then
            echo "$v" >"$instead.tmp"
            mv "$instead.tmp" "$instead"
            kw_log "$SOURCE $pinned is no longer in Debian's archive: building $v instead"
        fi
        return 0
    done
    kw_log "Debian's archive has no version of $SOURCE that apt's index offers"
    return 1
}

# Chooses the version of each pinned source package (kw_pick) into KW_DEB, which kw_recipe
# reads, and hands the choice to the processes started after it (KW_RESOLVED); again after apt's
# index or the unpacked sources changed.
kw_resolve() {
    local source
    KW_RESOLVED=
    for source in "${!KW_PINNED[@]}"; do
        KW_DEB[$source]=$(kw_pick "$source" "${KW_PINNED[$source]}") || return 1
        KW_RESOLVED+="$source=${KW_DEB[$source]} "
    done
    export KW_RESOLVED
}
for pair in ${KW_RESOLVED:-}; do KW_DEB[${pair%%=*}]=${pair#*=}; done
unset pair

# The versions to build: the choice of the process that started this one, else a new one.
kw_versions() { [ ${#KW_DEB[@]} -gt 0 ] || kw_resolve; }

# Reads the recipe LIB.sh into this shell. A recipe names the Debian source package it is built
# from (SOURCE) or the installed package it takes (PACKAGE), the recipes it needs (DEPS), its flags,
# and recipe_build and recipe_smoke; what follows from that is set here: DEB, the Debian version
# built (for a source package, the one kw_resolve chose); VERSION, its upstream part; and for a
# source package SRC, the unpacked tree.
kw_recipe() {
    SOURCE= PACKAGE= SRC= DEPS=() KEY_FILES=()
    . "$KW_HERE/$1.sh"
    if [ -n "$SOURCE" ]; then
        DEB=${KW_DEB[$SOURCE]:?"no version of $SOURCE chosen (kw_resolve)"}
        SRC=$(kw_tree "$SOURCE" "$DEB")
    else
        DEB=$(dpkg-query -W -f='${Version}' "$PACKAGE")
    fi
    VERSION=${DEB#*:}
    VERSION=${VERSION%-*}
    VERSION=${VERSION%%+*}
}

# Where Debian's source package SOURCE at version DEB is unpacked (kw_fetch).
kw_tree() { echo "$KW_SRC/$1-$2"; }

# <name>-<upstream version>-<hash>, computed without building anything.
kw_key() {
    local lib=$1
    (
        kw_recipe "$lib"
        local deps=() d
        for d in "${DEPS[@]}"; do deps+=("$(kw_key "$d")"); done
        {
            echo "$DEB"
            cat "$KW_HERE/$lib.sh"
            [ ${#KEY_FILES[@]} -eq 0 ] || cat "${KEY_FILES[@]}"
            printf '%s\n' "${deps[@]}"
            kw_toolchain_id
        } | sha256sum | cut -c1-12 | sed "s/^/$lib-$VERSION-/"
    )
}

kw_prefix() { echo "$KW_CACHE/$(kw_key "$1")/$2"; }

# Appends "<lib> <triplet> <step> <seconds>" to the timing log around a command.
kw_time() {
    local step=$1 start rc=0
    shift
    start=$(kw_now)
    "$@" || rc=$?
    echo "$KW_LIB $KW_TRIPLET $step $(($(kw_now) - start))" >>"$KW_CACHE/logs/times.txt"
    return $rc
}

# Builds the named libraries for one triplet in order, skipping the cached ones.
kw_build_chain() {
    local t=$1 lib
    shift
    for lib in "$@"; do kw_build_one "$lib" "$t" || return 1; done
}

kw_build_one() {
    local lib=$1 t=$2 key prefix log
    key=$(kw_key "$lib")
    prefix=$KW_CACHE/$key/$t
    [ -f "$prefix/.kelmora-done" ] && return 0
    log=$KW_CACHE/logs/$key-$t.log
    kw_log "building $key for $t (log: $log)"
    # A process of its own, so that errexit holds inside the recipe.
    if ! "$KW_HERE/build-one.sh" "$lib" "$t" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        kw_log "FAILED: $key for $t"
        return 1
    fi
    kw_log "done $key for $t"
}
