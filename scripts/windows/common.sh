# Shared by the Windows dependency recipes; sourced, not run.
# The cache root and the parallelism (make -j: KELMORA_WINDOWS_JOBS, default 4, 8 for Qt) are
# the only knobs; neither is part of any cache key.
KW_CACHE=${KELMORA_WINDOWS_CACHE:-/var/cache/kelmora-windows}
KW_JOBS=${KW_JOBS:-${KELMORA_WINDOWS_JOBS:-4}}
KW_SRC=$KW_CACHE/src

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
