#!/usr/bin/env bash
# Installs what is missing, makes a Release build in build-pkg/ (or $KELMORA_PKG_BUILD_DIR) with
# the compiler and linker flags that dpkg-buildflags gives a Debian package (all hardening on),
# and packs it with CPack into kelmora_<version>_<arch>.deb there; prints the package's path.
# KELMORA_JOBS caps the parallel build jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_PKG_BUILD_DIR:-$root/build-pkg}
"$root/scripts/install-packages.sh"

# From the source root, so that -ffile-prefix-map maps it to ".".
cd "$root"
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# CMake has no CPPFLAGS: the preprocessor's flags (fortify) go with the compilers'.
cflags="$(flag CPPFLAGS) $(flag CFLAGS)"
cxxflags="$(flag CPPFLAGS) $(flag CXXFLAGS)"
ldflags=$(flag LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF \
    -DKELMORA_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"${KELMORA_JOBS:-$(nproc)}" >&2
rm -f "$build"/kelmora_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/kelmora_*.deb)
echo "$deb"
