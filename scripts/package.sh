#!/usr/bin/env bash
# Installs what is missing, makes a Release build in build-pkg/ (or $KELMORA_PKG_BUILD_DIR) and
# packs it with CPack into kelmora_<version>_<arch>.deb there; prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_PKG_BUILD_DIR:-$root/build-pkg}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF \
    -DKELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/kelmora_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/kelmora_*.deb)
echo "$deb"
