#!/usr/bin/env bash
# Installs the packages in packages.txt that are missing, adding the i386 architecture for Wine's
# 32-bit half first. Does nothing, and touches no package index, when all are present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture i386
fi
exec "$here/../install-packages.sh" "$here/packages.txt"
