#!/usr/bin/env bash
# check-installer.sh TRIPLET SITE CA_FILE [SCREENSHOT.png]: installs build-TRIPLET's installer
# silently into that build's Wine prefix, checks the files, the Start-menu entry and the
# uninstaller's registration, starts the installed kelmora.exe in a window on Xvfb, clicks
# "获取手机号码" and waits until it has collected its 30 rows from SITE (optionally saving a
# screenshot of the window), then uninstalls it silently and checks that all of it is gone.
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

# --- The installed window, on a display of its own.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
display=$(head -n1 "$fifo")
rm -f "$fifo"
out=$build/installed-window.out
app=
stop() {
    [ -z "$app" ] || { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap stop EXIT
export DISPLAY=:$display
KELMORA_SITE=$site SSL_CERT_FILE=$ca wine_ "$dir/kelmora.exe" >"$out" 2>&1 &
app=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Orvanta Kelmora' | head -n1) ||
    fail "the installed kelmora.exe showed no window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button sits in the middle of the bottom row.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 22)) click 1
for _ in $(seq 120); do
    grep -q '当前有数据30条' "$out" && break
    sleep 0.5
done
grep -q '当前有数据30条' "$out" || { cat "$out" >&2; fail "the installed kelmora.exe did not collect 30 rows"; }
echo "the installed kelmora.exe showed its window and collected 30 rows"
if [ -n "$shot" ]; then
    sleep 1
    import -window "$window" "$shot"
    echo "screenshot: $shot"
fi
stop
app=
trap - EXIT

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
