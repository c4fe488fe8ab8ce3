#!/usr/bin/env bash
# installer-header.sh VERSION: compiles packaging/windows/kelmora.nsi for both bitnesses from a
# stage of stand-in programs, as scripts/windows/package.sh does with the real ones, and checks
# what the installers hold (scripts/windows/check-installer-header.py): the branding line, the
# order of the pages, the language strings and the CompanyName.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: installer-header.sh VERSION}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir "$stage"
for program in kelmora kelmora-cli; do printf 'MZ stand-in\n' >"$stage/$program.exe"; done
cp "$root/LICENSE" "$stage/LICENSE.txt"
printf 'README\r\n' >"$stage/README.txt"
cp "$root/resources/kelmora.ico" "$stage/kelmora.ico"
for arch in win32 win64; do
    bits=32
    [ "$arch" = win32 ] || bits=64
    makensis -V1 -DVERSION="$version" -DARCH="$arch" -DSTAGE="$stage" \
        -DOUTFILE="$work/kelmora-$version-$arch-setup.exe" "$root/packaging/windows/kelmora.nsi"
    "$root/scripts/windows/check-installer-header.py" "$work/kelmora-$version-$arch-setup.exe" \
        "$version" "$bits"
done
