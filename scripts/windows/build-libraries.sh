#!/usr/bin/env bash
# Builds the static Windows dependencies (OpenSSL, libcurl, libxml2, qtbase, GoogleTest,
# nlohmann-json) for each MinGW-w64 triplet given (default: lib.sh's KW_TRIPLETS), and smoke-tests
# each under Wine.
# Each library is cached in $KELMORA_WINDOWS_CACHE/<name>-<version>-<hash>/<triplet>, the hash
# covering the Debian version it is built from, its recipe (flags and commands), its dependencies'
# keys and the compiler packages; a cached library is reused as it is. A source package is built
# at the version pinned in versions.sh, or at the newest one Debian offers once the pinned one is
# gone (lib.sh's kw_pick). After a build that succeeded, the entries that no current key names are
# removed. Per-step times go to $KELMORA_WINDOWS_CACHE/logs/times.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

triplets=("$@")
[ $# -gt 0 ] || triplets=("${KW_TRIPLETS[@]}")

"$here/packages.sh"
mkdir -p "$KW_CACHE/logs"
# A pinned version that is neither unpacked nor in apt's index may be new, or gone: look again.
kw_pins_known || "$here/sources.sh" update
kw_versions
missing=0
for t in "${triplets[@]}"; do
    kw_check_compiler "$t"
    for lib in "${KW_LIBS[@]}"; do
        [ -f "$(kw_prefix "$lib" "$t")/.kelmora-done" ] || missing=1
    done
done
[ $missing -eq 0 ] && exit 0

"$here/sources.sh"
# A version that the archive no longer has was replaced in the record while fetching.
kw_read_record
kw_wine cmd /c exit </dev/null >/dev/null 2>&1

# Every library at once, each after those that its recipe needs: Qt, the long pole, from the start.
pids=()
for t in "${triplets[@]}"; do
    for lib in "${KW_LIBS[@]}"; do
        kw_build_needed "$lib" "$t" &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
WINEPREFIX=$KW_WINEPREFIX wineserver -k 2>/dev/null || true
[ $status -eq 0 ] || exit 1

# Only now that the build succeeded, the entries that no current key names go, so that the cache
# does not grow by a Qt build at each change. An entry is a NAME-VERSION-HASH folder of triplet
# prefixes; one with a prefix not marked done (being built by another run, or failed) stays, and
# so does everything else here (logs/, src/, wine/, build/).
current=" $(for lib in "${KW_LIBS[@]}"; do kw_key "$lib"; done | tr '\n' ' ')"
finished() {
    local prefix
    for prefix in "$1"/*-w64-mingw32/; do [ -f "$prefix/.kelmora-done" ] || return 1; done
}
for entry in "$KW_CACHE"/*/; do
    entry=${entry%/}
    name=${entry##*/}
    [[ $name =~ ^[a-z0-9]+-.+-[0-9a-f]{12}$ && $current != *" $name "* ]] && finished "$entry" ||
        continue
    rm -rf "$entry"
    kw_log "removed $name, which no recipe uses now"
done
