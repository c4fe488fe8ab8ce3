#!/usr/bin/env bash
# Fetches the Debian source packages that the recipes are built from into the cache, each unpacked
# with Debian's patches applied into a folder named by the package and its full Debian version.
# Adds a deb-src entry for the configured mirror when apt has none. A folder is only ever there
# complete: each package is unpacked aside and renamed into place last, so one that exists is kept.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/lib.sh"
mkdir -p "$KW_SRC"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

have_src() { apt-cache showsrc "$1" 2>/dev/null | grep -Fx "Version: $2" >/dev/null; }

if ! have_src openssl "${KW_PINNED[openssl]}"; then
    # Same mirror and suites as the binary entries, source side.
    list=/etc/apt/sources.list.d/kelmora-deb-src.sources
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's|^URIs: *\(\S*/debian\)/*$|\1|p' | head -n1 || true)
    : "${mirror:=http://deb.debian.org/debian}"
    "${sudo[@]}" tee "$list" >/dev/null <<SRC
Types: deb-src
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: ${mirror%/debian*}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    "${sudo[@]}" apt-get update -q
fi

unpack=
trap 'rm -rf "$unpack"' EXIT
for lib in "${KW_LIBS[@]}"; do
    kw_recipe "$lib"
    [ -n "$SOURCE" ] && [ ! -d "$SRC" ] || continue
    unpack=$(mktemp -d "$KW_SRC/.unpack.XXXXXX")
    (cd "$unpack" && apt-get source -q --only-source "$SOURCE=$DEB" >/dev/null)
    found=$(ls -d "$unpack/$SOURCE"-*/)
    mv -T "${found%/}" "$SRC"
    rm -rf "$unpack"
done
