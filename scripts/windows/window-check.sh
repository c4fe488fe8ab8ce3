#!/usr/bin/env bash
# window-check.sh BUILD_DIR KELMORA_EXE SITE CA_FILE [SCREENSHOT.png]: starts KELMORA_EXE under
# Wine (prefix BUILD_DIR/wine) in a window on a display of its own (Xvfb), clicks "获取手机号码",
# optionally saves a picture of the window, closes it as a user would (Alt+F4), and checks from
# its trace that it put 30 rows from SITE into its table. Exits non-zero when no window appears,
# it does not close, or the rows are not there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 exe=$2 site=$3 ca=$4 shot=${5:-}
fail() { echo "window-check: $*" >&2; exit 1; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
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
# Wine's desktop process keeps the display it was started with: start the prefix on this one.
"$here/wine.sh" "$build" start
KELMORA_SITE=$site SSL_CERT_FILE=$ca "$here/wine.sh" "$build" "$exe" >"$out" 2>&1 &
app=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Orvanta Kelmora' 2>/dev/null | head -n1 || true)
[ -n "$window" ] || fail "$exe showed no window"
sleep 2
# Without a window manager the window keeps where Qt centred it, partly off the screen.
xdotool windowmove "$window" 0 0
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button sits in the middle of the bottom row. The collection runs in the window's own
# thread, so the close message below is handled once it is done.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 22)) click 1
sleep 5
if [ -n "$shot" ]; then
    import -window "$window" "$shot"
    echo "screenshot: $shot"
fi
# Alt+F4, which Wine turns into the window's close message.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --window "$window" alt+F4 2>/dev/null
for _ in $(seq 60); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$app" 2>/dev/null && fail "$exe did not close"
wait "$app" || fail "$exe exited with status $?"
app=
# The trace has one line per row, "当前有数据N条" for rows 0 to 29.
rows=$(grep -c '^当前有数据[0-9]*条' "$out" || true)
[ "$rows" -eq 30 ] && grep -q '^当前有数据29条' "$out" ||
    { cat "$out" >&2; fail "$exe put $rows rows into its table, not 30"; }
echo "$(basename "$exe") showed its window and collected 30 rows"
