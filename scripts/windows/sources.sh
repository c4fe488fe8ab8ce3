#!/usr/bin/env bash
# Fetches Debian's source packages of the Windows dependencies into $1, each unpacked with Debian's
# patches applied into a folder named by the package and its full Debian version. Adds a deb-src
# entry for the configured mirror when apt has none. A folder is only ever there complete: each
# package is unpacked aside and renamed into place last, so one that exists is kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/versions.sh"
dest=$1
mkdir -p "$dest"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

have_src() { apt-cache showsrc "$1" 2>/dev/null | grep -Fx "Version: $2" >/dev/null; }

if ! have_src openssl "$OPENSSL_DEB"; then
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
for source_version in "qtbase-opensource-src=$QT_DEB" "openssl=$OPENSSL_DEB" "curl=$CURL_DEB" "libxml2=$LIBXML2_DEB" \
    "cpp-httplib=$HTTPLIB_DEB"; do
    pkg=${source_version%%=*} ver=${source_version#*=}
    dir=$dest/$pkg-$ver
    [ -d "$dir" ] && continue
    unpack=$(mktemp -d "$dest/.unpack.XXXXXX")
    (cd "$unpack" && apt-get source -q --only-source "$source_version" >/dev/null)
    found=$(ls -d "$unpack/$pkg"-*/)
    mv -T "${found%/}" "$dir"
    rm -rf "$unpack"
done
