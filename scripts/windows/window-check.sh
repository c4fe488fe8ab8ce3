#!/usr/bin/env bash
# window-check.sh BUILD_DIR KELMORA_EXE SITE CA_FILE [SCREENSHOT.png]: starts KELMORA_EXE under
# Wine (prefix BUILD_DIR/wine) in a window on a display of its own (Xvfb), clicks "获取手机号码",
# and waits until the window reports 30 collected rows from SITE; optionally saves a picture of
# the window. Exits non-zero when no window appears or the rows do not come.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 exe=$2 site=$3 ca=$4 shot=${5:-}
fail() { echo "window-check: $*" >&2; exit 1; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
display=$(head -n1 "$fifo")
rm -f "$fifo"
out=$(mktemp)
app=
stop() {
    [ -z "$app" ] || { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -f "$out"
}
trap stop EXIT
export DISPLAY=:$display
KELMORA_SITE=$site SSL_CERT_FILE=$ca "$here/wine.sh" "$build" "$exe" >"$out" 2>&1 &
app=$!
window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Orvanta Kelmora' | head -n1) ||
    fail "$exe showed no window"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button sits in the middle of the bottom row.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 22)) click 1
for _ in $(seq 120); do
    grep -q '当前有数据30条' "$out" && break
    sleep 0.5
done
grep -q '当前有数据30条' "$out" || { cat "$out" >&2; fail "$exe did not collect 30 rows"; }
echo "$exe showed its window and collected 30 rows"
if [ -n "$shot" ]; then
    sleep 1
    import -window "$window" "$shot"
    echo "screenshot: $shot"
fi
