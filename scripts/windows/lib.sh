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
# The 32-bit and the 64-bit triplet; the ones built when none is named: the 32-bit one, and the
# 64-bit one on 4 cores or more.
KW_TRIPLET_32=i686-w64-mingw32
KW_TRIPLET_64=x86_64-w64-mingw32
KW_TRIPLETS=("$KW_TRIPLET_32")
[ "$(nproc)" -lt 4 ] || KW_TRIPLETS+=("$KW_TRIPLET_64")
# The Wine prefix of the libraries' smoke tests.
KW_WINEPREFIX=$KW_CACHE/wine

kw_log() { printf '[windows %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

# Seconds since the epoch, for the timing log.
kw_now() { date +%s; }

# Runs a Windows program under Wine in the shared smoke-test prefix; without Wine's menu builder,
# as scripts/windows/wine.sh.
kw_wine() {
    WINEPREFIX=$KW_WINEPREFIX WINEDEBUG=-all \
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
# The recipes, LIB.sh each; the order they are built in follows from their DEPS.
KW_LIBS=(openssl curl libxml2 qt gtest json httplib)
# What the programs carry inside them; the other libraries serve their tests only.
KW_SHIPPED=(qt openssl curl libxml2 json)
declare -A DEP_PREFIX DEP_VERSION KW_DEB=()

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

# The versions of Debian's source package SOURCE that apt's deb-src index offers, newest first.
kw_offered() { apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | kw_newest_first; }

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

# Where a version fetched instead of SOURCE's PINNED one is written down (kw_fetch).
kw_instead() { echo "$KW_SRC/$1-$2.instead"; }

# Says that SOURCE's PINNED version is gone and VERSION is built, and WHY that one.
kw_say_instead() { kw_log "$1 $2 is no longer in Debian's archive: building $3, $4"; }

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
        kw_say_instead "$source" "$pinned" "$newest" "fetched instead of it"
        echo "$newest"
        return
    fi
    offered=$(kw_offered "$source")
    if grep -qxF -- "$pinned" <<<"$offered"; then
        echo "$pinned"
        return
    fi
    newest=$(head -n1 <<<"$offered")
    [ -n "$newest" ] || { kw_log "Debian offers no source package $source"; return 1; }
    kw_say_instead "$source" "$pinned" "$newest" "the newest offered"
    echo "$newest"
}

# The build's record of the version chosen for each pinned source package, one "SOURCE VERSION"
# a line: the file that KW_RECORD names (scripts/windows/build.sh names one in its build folder),
# else one that kw_resolve makes in the cache's logs. kw_recipe reads the choice from KW_DEB.
kw_write_record() {
    local source
    mkdir -p "$(dirname "$KW_RECORD")"
    for source in "${!KW_DEB[@]}"; do echo "$source ${KW_DEB[$source]}"; done >"$KW_RECORD.tmp"
    mv "$KW_RECORD.tmp" "$KW_RECORD"
}
kw_read_record() {
    local source version
    KW_DEB=()
    while read -r source version; do KW_DEB[$source]=$version; done <"$KW_RECORD"
}

# Chooses the version of each pinned source package (kw_pick) and writes the choice into the
# build's record, for this process and the ones it starts.
kw_resolve() {
    local source
    KW_DEB=()
    for source in "${!KW_PINNED[@]}"; do
        KW_DEB[$source]=$(kw_pick "$source" "${KW_PINNED[$source]}") || return 1
    done
    : "${KW_RECORD:=$KW_CACHE/logs/versions-$(date -u +%Y%m%d-%H%M%S)-$$.txt}"
    export KW_RECORD
    kw_write_record
}

# The versions to build: the build's record once it has one, else a choice made now.
kw_versions() {
    if [ -n "${KW_RECORD:-}" ] && [ -f "$KW_RECORD" ]; then kw_read_record; else kw_resolve; fi
}

# Unpacks the source package of recipe LIB, at the version chosen for it, into its tree unless
# that is there. apt's index can name a version that the archive no longer has: then the next one
# offered, newest first, is taken. A version other than the pinned one is written down as fetched
# instead of it, so that kw_pick chooses it from now on, and into the build's record.
# Each tree is unpacked aside and renamed into place last.
kw_fetch() {
    local v unpack found pinned instead
    kw_recipe "$1"
    [ -n "$SOURCE" ] || return 0
    pinned=${KW_PINNED[$SOURCE]}
    instead=$(kw_instead "$SOURCE" "$pinned")
    mkdir -p "$KW_SRC"
    for v in "$DEB" $(kw_offered "$SOURCE" | grep -vxF -- "$DEB"); do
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
            kw_say_instead "$SOURCE" "$pinned" "$v" "fetched instead of it"
        fi
        if [ "$v" != "$DEB" ]; then
            KW_DEB[$SOURCE]=$v
            [ -z "${KW_RECORD:-}" ] || kw_write_record
        fi
        return 0
    done
    kw_log "Debian's archive has no version of $SOURCE that apt's index offers"
    return 1
}

# Reads the recipe LIB.sh into this shell. A recipe names the Debian source package it is built
# from (SOURCE) or the installed package it takes (PACKAGE), the recipes it needs (DEPS), its flags,
# and recipe_build and recipe_smoke; what follows from that is set here: DEB, the Debian version
# built (for a source package, the one the build's record holds); VERSION, its upstream part; and for a
# source package SRC, the unpacked tree.
kw_recipe() {
    SOURCE= PACKAGE= SRC= DEPS=() KEY_FILES=()
    . "$KW_HERE/$1.sh"
    if [ -n "$SOURCE" ]; then
        DEB=${KW_DEB[$SOURCE]:?"no version of $SOURCE chosen (kw_versions)"}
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

# The cache prefix of the library keyed KEY for triplet T: kw_prefix_of KEY T; of recipe LIB:
# kw_prefix LIB T.
kw_prefix_of() { echo "$KW_CACHE/$1/$2"; }
kw_prefix() { kw_prefix_of "$(kw_key "$1")" "$2"; }

# Appends "<lib> <triplet> <step> <seconds>" to the timing log around a command.
kw_time() {
    local step=$1 start rc=0
    shift
    start=$(kw_now)
    "$@" || rc=$?
    echo "$KW_LIB $KW_TRIPLET $step $(($(kw_now) - start))" >>"$KW_CACHE/logs/times.txt"
    return $rc
}

# Builds recipe LIB for triplet T after the recipes it needs (its DEPS, and theirs), skipping the
# cached ones. Several of these run at once: each library is built by one of them, the others
# waiting for it.
kw_build_needed() {
    local lib=$1 t=$2 dep deps
    deps=$(kw_recipe "$lib" && echo "${DEPS[*]}")
    for dep in $deps; do kw_build_needed "$dep" "$t" || return 1; done
    kw_build_one "$lib" "$t"
}

kw_build_one() {
    local lib=$1 t=$2 key prefix log
    key=$(kw_key "$lib")
    prefix=$(kw_prefix_of "$key" "$t")
    log=$KW_CACHE/logs/$key-$t.log
    (
        flock 9
        [ -f "$prefix/.kelmora-done" ] && exit 0
        kw_log "building $key for $t (log: $log)"
        # A process of its own, so that errexit holds inside the recipe.
        if ! "$KW_HERE/build-one.sh" "$lib" "$t" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            kw_log "FAILED: $key for $t"
            exit 1
        fi
        kw_log "done $key for $t"
    ) 9>"$log.lock"
}
