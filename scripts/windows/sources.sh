#!/usr/bin/env bash
# Debian's source packages of the Windows dependencies.
#   sources.sh update: refreshes apt's index of them, adding a deb-src entry for the configured
#     mirror and its security suite first when there is none;
#   sources.sh: fetches the version of each that lib.sh's kw_versions gives into the cache
#     (kw_fetch, after refreshing the index when anything is to be fetched), unpacked with
#     Debian's patches applied into a folder named by the package and its full Debian version,
#     which is only ever there complete.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/lib.sh"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

update() {
    local list=/etc/apt/sources.list.d/kelmora-deb-src.sources mirror
    if [ ! -e "$list" ]; then
        # Same mirror and suites as the binary entries, source side.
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
    fi
    "${sudo[@]}" apt-get update -q
}

if [ "${1:-}" = update ]; then
    update
    exit 0
fi
kw_versions
# What is fetched must still be in the archive, which an older index may not know of.
for lib in "${KW_LIBS[@]}"; do
    kw_recipe "$lib"
    if [ -n "$SOURCE" ] && [ ! -d "$SRC" ]; then
        update
        break
    fi
done
for lib in "${KW_LIBS[@]}"; do kw_fetch "$lib"; done
