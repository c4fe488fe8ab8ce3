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

# Runs a Windows program under Wine in the shared smoke-test prefix.
kw_wine() {
    WINEPREFIX=${KW_WINEPREFIX:-$KW_CACHE/wine} WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
        wine "$@"
}

# The MinGW-w64 compilers must use posix threads (std::thread, std::mutex).
kw_check_compiler() {
    local t=$1
    "$t-g++" -v 2>&1 | grep -q '^Thread model: posix' ||
        { echo "$t-g++ does not use posix threads; install g++-mingw-w64-*-posix" >&2; return 1; }
}

# Compiler identity, part of every key: a new MinGW release rebuilds everything.
kw_toolchain_id() {
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
        mingw-w64-i686-dev mingw-w64-x86-64-dev 2>/dev/null
}

. "$KW_HERE/versions.sh"
KW_LIBS=(openssl curl libxml2 qt gtest json httplib)
declare -A DEP_PREFIX DEP_VERSION

# Reads the recipe LIB.sh into this shell. A recipe names the Debian source package it is built
# from (SOURCE) or the installed package it takes (PACKAGE), the recipes it needs (DEPS), its flags,
# and recipe_build and recipe_smoke; what follows from that is set here: DEB, the Debian version;
# VERSION, its upstream part; and for a source package SRC, the unpacked tree.
kw_recipe() {
    SOURCE= PACKAGE= SRC= DEPS=() KEY_FILES=()
    . "$KW_HERE/$1.sh"
    if [ -n "$SOURCE" ]; then
        DEB=${KW_PINNED[$SOURCE]:?"no version of $SOURCE in versions.sh"}
        SRC=$(kw_tree "$SOURCE" "$DEB")
    else
        DEB=$(dpkg-query -W -f='${Version}' "$PACKAGE")
    fi
    VERSION=${DEB#*:}
    VERSION=${VERSION%-*}
    VERSION=${VERSION%%+*}
}

# Where Debian's source package SOURCE at version DEB is unpacked (sources.sh).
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
