#!/usr/bin/env bash
# Cross-builds Kelmora for Windows: scripts/windows/build.sh TRIPLET [TARGET...]
# TRIPLET is i686-w64-mingw32 (32-bit) or x86_64-w64-mingw32 (64-bit). Builds or reuses the
# cached dependencies (build-libraries.sh), then configures build-TRIPLET/ in the clone with the
# project's toolchain file; tests run there under Wine through CMAKE_CROSSCOMPILING_EMULATOR, in a
# Wine prefix inside that build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/../.." && pwd)
t=${1:?usage: build.sh TRIPLET [TARGET...]}
shift
build=$(kw_build_dir "$t")
# This build's record of the Debian versions that its libraries are built from, chosen anew.
mkdir -p "$build"
export KW_RECORD=$build/windows-libraries.txt
rm -f "$KW_RECORD"
"$here/build-libraries.sh" "$t"
"$here/wine.sh" "$build" start
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$t.cmake" \
    -DKELMORA_WINDOWS_PREFIXES="$("$here/prefixes.sh" "$t")" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine.sh;$build" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$KW_JOBS" "${targets[@]}"
