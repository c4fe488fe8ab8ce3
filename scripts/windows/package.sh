#!/usr/bin/env bash
# Builds what a Windows user gets, for one triplet (default: the 32-bit one, first in KW_TRIPLETS):
#   build-TRIPLET/dist/kelmora-VERSION-win32.zip (or -win64): both programs, LICENSE.txt, README.txt
#   build-TRIPLET/dist/kelmora-VERSION-win32-setup.exe: the NSIS installer of the same files
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/../.." && pwd)
t=${1:-${KW_TRIPLETS[0]}}
build=$(kw_build_dir "$t")
"$here/build.sh" "$t" kelmora kelmora-cli >/dev/null

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
site=$(cache_value KELMORA_SITE_ADDRESS)
case $t in
i686-*) arch=win32 bits=32-bit bits_zh="32 位" ;;
*) arch=win64 bits=64-bit bits_zh="64 位" ;;
esac
name=kelmora-$version-$arch
dist=$build/dist
stage=$dist/$name
rm -rf "$stage"
mkdir -p "$stage"
for program in app/kelmora cli/kelmora-cli; do
    "$t-strip" -o "$stage/${program#*/}.exe" "$build/$program.exe"
done
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$stage/LICENSE.txt"
"$here/readme.sh" "$version" "$bits" "$bits_zh" "$site" >"$stage/README.tmp"
# The Debian versions that the libraries inside the programs were built from.
kw_versions
{
    printf '\n======== 库的版本 / Library versions ========\n\n'
    printf '程序内含的库，由以下 Debian 12 软件包构建：\n'
    printf 'The libraries inside the programs, built from these Debian 12 packages:\n'
    for lib in "${KW_SHIPPED[@]}"; do
        (kw_recipe "$lib" && printf '  %s %s\n' "${SOURCE:-$PACKAGE}" "$DEB")
    done
} >>"$stage/README.tmp"
# UTF-8 with its byte order mark, which Notepad before Windows 10 needs to tell it from GBK.
printf '\xEF\xBB\xBF' >"$stage/README.txt"
sed 's/\r*$/\r/' "$stage/README.tmp" >>"$stage/README.txt"
rm "$stage/README.tmp"

# A placeholder that no substitution knew would reach the user as it stands: none may be left in
# the texts made here nor in the manifests and version resources that the build made.
"$here/check-placeholders.sh" "$stage/README.txt" "$stage/LICENSE.txt" \
    "$build"/app/kelmora.manifest "$build"/app/kelmora.rc \
    "$build"/cli/kelmora-cli.manifest "$build"/cli/kelmora-cli.rc

rm -f "$dist/$name.zip"
(cd "$dist" && zip -q -X -r "$name.zip" "$name")

cp "$root/resources/kelmora.ico" "$stage/kelmora.ico"
makensis -V2 -DVERSION="$version" -DARCH="$arch" -DSTAGE="$stage" \
    -DOUTFILE="$dist/$name-setup.exe" "$root/packaging/windows/kelmora.nsi"
"$here/check-installer-header.py" "$dist/$name-setup.exe" "$version" "${bits%-bit}" >/dev/null
rm "$stage/kelmora.ico"
echo "$dist/$name.zip"
echo "$dist/$name-setup.exe"
