#!/usr/bin/env bash
# check-installer.sh TRIPLET SITE CA_FILE [SCREENSHOT.png]: installs build-TRIPLET's installer silently into that
# build's Wine prefix, checks the files, the Start-menu entry and the uninstaller's registration,
# has the installed kelmora.exe collect its 30 rows from SITE in a window (window-check.sh), then
# uninstalls it silently and checks that all of it is gone. The window's picture goes to
# SCREENSHOT.png when given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
t=$1 site=$2 ca=$3 shot=${4:-}
build=${KELMORA_WINDOWS_BUILD_DIR:-$root/build-$t}
export WINEPREFIX=$build/wine
fail() { echo "check-installer: $*" >&2; exit 1; }
wine_() { "$here/wine.sh" "$build" "$@"; }

installer=$(ls "$build"/dist/kelmora-*-setup.exe)
case $t in
i686-*) dir="$WINEPREFIX/drive_c/Program Files (x86)/Kelmora" view=/reg:32 ;;
*) dir="$WINEPREFIX/drive_c/Program Files/Kelmora" view=/reg:64 ;;
esac
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelmora'
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelmora/Kelmora.lnk"

wine_ "$installer" /S
for file in kelmora.exe kelmora-cli.exe LICENSE.txt README.txt uninstall.exe; do
    [ -f "$dir/$file" ] || fail "the installer did not put $file into $dir"
done
[ -f "$menu" ] || fail "no Start-menu entry"
wine_ reg query "$key" /v UninstallString "$view" </dev/null | grep uninstall.exe >/dev/null ||
    fail "the uninstaller is not registered"
echo "installed into ${dir#"$WINEPREFIX"/}, Start-menu entry and uninstaller registered"

"$here/window-check.sh" "$build" "$dir/kelmora.exe" "$site" "$ca" ${shot:+"$shot"}

# --- Uninstall: the uninstaller copies itself away and returns at once, so wait for its work.
wine_ "$dir/uninstall.exe" /S
for _ in $(seq 60); do
    [ -e "$dir" ] || break
    sleep 0.5
done
[ ! -e "$dir" ] || fail "the uninstaller left $dir"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
! wine_ reg query "$key" "$view" </dev/null >/dev/null 2>&1 || fail "the uninstaller left its registry key"
echo "uninstalled"
