#!/usr/bin/env bash
# Runs kelmora.exe under Wine (prefix BUILD_DIR/wine) in a window on a display of its own (Xvfb),
# as a user sees it, in one of three checks:
#   window-check.sh collect BUILD_DIR KELMORA_EXE SITE CA_FILE [SCREENSHOT.png]
#     clicks "获取手机号码", closes the window as a user would (Alt+F4), and checks from its trace
#     that it put 30 rows from SITE into its table;
#   window-check.sh fits BUILD_DIR KELMORA_EXE SITE CA_FILE [SCREENSHOT.png]
#     with Windows' scaling at 150 % (LogPixels 144), checks that the window, its title bar
#     included, lies wholly on a 1920 x 1080 screen;
#   window-check.sh failure BUILD_DIR KELMORA_EXE SITE CA_FILE REASON [SCREENSHOT.png]
#     clicks "获取手机号码" on a SITE that fails, checks that a box titled "提示" shows, opens its
#     details as a user would (Tab to the details button, Space), for the picture, and closes it;
#     the error that the window wrote to standard error must hold REASON;
#   window-check.sh message-failure BUILD_DIR KELMORA_EXE SITE CA_FILE REASON [SCREENSHOT.png]
#     the same for the message reader: collects the numbers of SITE, whose message pages fail,
#     and clicks the first row's "阅读短信";
#   window-check.sh refused BUILD_DIR KELMORA_EXE [SCREENSHOT.png]
#     with the settings of the environment, which must be bad: checks that a message box titled
#     "Kelmora" shows, that no main window opens, and that the program exits with status 2 once
#     the box is closed.
# SSL_CERT_FILE may be a Windows path (C:\...). The picture of the window or the box goes to
# SCREENSHOT.png when given. Exits non-zero when a check fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?usage: window-check.sh collect|fits|failure|message-failure|refused BUILD_DIR KELMORA_EXE ...}
build=$2 exe=$3
case $mode in
collect | fits) site=$4 ca=$5 shot=${6:-} ;;
failure | message-failure) site=$4 ca=$5 reason=$6 shot=${7:-} ;;
refused) shot=${4:-} ;;
*) echo "window-check: no check called $mode" >&2 && exit 2 ;;
esac
fail() { echo "window-check: $*" >&2; exit 1; }
wine_() { "$here/wine.sh" "$build" "$@" </dev/null >/dev/null 2>&1; }
desktop='HKCU\Control Panel\Desktop'
x11='HKCU\Software\Wine\X11 Driver'

width=1600 height=1000
[ "$mode" != fits ] || width=1920 height=1080
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
display=$(head -n1 "$fifo")
rm -f "$fifo"
out=$(mktemp)
app=
stop() {
    [ -z "$app" ] || { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
    if [ "$mode" = fits ]; then
        wine_ reg delete "$desktop" /v LogPixels /f || true
        wine_ reg delete "$x11" /v Decorated /f || true
        "$here/wine.sh" "$build" stop
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -f "$out"
}
trap stop EXIT
export DISPLAY=:$display
if [ "$mode" = fits ]; then
    # 150 %, read when the prefix starts; and Wine draws the title bar itself, inside the X
    # window, so that the X window's geometry is the whole window's.
    "$here/wine.sh" "$build" start
    wine_ reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f
    wine_ reg add "$x11" /v Decorated /t REG_SZ /d N /f
    "$here/wine.sh" "$build" stop
fi
# Wine's desktop process keeps the display it was started with: start the prefix on this one.
"$here/wine.sh" "$build" start
if [ "$mode" = refused ]; then
    "$here/wine.sh" "$build" "$exe" >"$out" 2>&1 &
else
    KELMORA_SITE=$site SSL_CERT_FILE=$ca "$here/wine.sh" "$build" "$exe" >"$out" 2>&1 &
fi
app=$!

# Waits for the program to end by itself; fails unless it exits with status $1.
expect_exit() {
    for _ in $(seq 60); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.5
    done
    kill -0 "$app" 2>/dev/null && fail "$exe did not close"
    local status=0
    wait "$app" || status=$?
    app=
    [ "$status" -eq "$1" ] || { cat "$out" >&2; fail "$exe exited with status $status, not $1"; }
}

# Closes the window $1 as a user would: Alt+F4, which Wine turns into its close message.
close_window() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    xdotool key --window "$1" alt+F4 2>/dev/null
}

# The first visible window whose title matches $1, once it shows; empty when the program ends or
# two minutes pass first.
find_window() {
    local found
    for _ in $(seq 240); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        [ -z "$found" ] || { echo "$found"; return; }
        kill -0 "$app" 2>/dev/null || return 0
        sleep 0.5
    done
}

take_shot() {
    [ -z "$shot" ] || { import -window "$1" "$shot" && echo "screenshot: $shot"; }
}

if [ "$mode" = refused ]; then
    box=$(find_window '^Kelmora$')
    [ -n "$box" ] || { cat "$out" >&2; fail "$exe showed no message box titled Kelmora"; }
    sleep 1
    [ -z "$(xdotool search --onlyvisible --name '^Orvanta Kelmora' 2>/dev/null || true)" ] ||
        fail "$exe opened its main window with a bad setting"
    kill -0 "$app" 2>/dev/null || fail "$exe did not wait for its message box to be closed"
    take_shot "$box"
    close_window "$box"
    expect_exit 2
    echo "$(basename "$exe") showed its message box and exited with status 2"
    exit 0
fi

window=$(find_window '^Orvanta Kelmora')
[ -n "$window" ] || { cat "$out" >&2; fail "$exe showed no window"; }
sleep 2

if [ "$mode" = fits ]; then
    x= y= w= h=
    eval "$(xwininfo -id "$window" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/x=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/y=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)$/w=\1/p' -e 's/^ *Height: *\([0-9]*\)$/h=\1/p')"
    take_shot root
    close_window "$window"
    expect_exit 0
    geometry="${w}x$h at ($x, $y)"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
        fail "at 150 % the window ($geometry) does not lie on the ${width}x$height screen"
    echo "at 150 % the window ($geometry) lies on the ${width}x$height screen"
    exit 0
fi

if [ "$mode" = failure ] || [ "$mode" = message-failure ]; then
    xdotool windowmove "$window" 0 0
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 22)) click 1
    if [ "$mode" = message-failure ]; then
        # The first row's button, in the last of the five equal columns, below the header, at
        # 100 %: rows are 30 px high, the header 24 px.
        sleep 3
        xdotool mousemove --window "$window" $((WIDTH * 88 / 100)) 51 click 1
    fi
    box=$(find_window '^提示$')
    [ -n "$box" ] || { cat "$out" >&2; fail "$exe showed no failure box"; }
    sleep 1
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
    xdotool key --window "$box" Tab space
    sleep 2
    take_shot "$box"
    xdotool key --window "$box" Escape
    sleep 1
    close_window "$window"
    expect_exit 0
    grep -qF "$reason" "$out" || { cat "$out" >&2; fail "$exe failed on $site without \"$reason\""; }
    echo "$(basename "$exe") showed its failure box for $site: $(grep -F "$reason" "$out" | tr -d '\r')"
    exit 0
fi

# Without a window manager the window keeps where Qt centred it, partly off the screen.
xdotool windowmove "$window" 0 0
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button sits in the middle of the bottom row. The collection runs in the window's own
# thread, so the close message below is handled once it is done.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 22)) click 1
sleep 5
take_shot "$window"
close_window "$window"
expect_exit 0
# The trace has one line per row, "当前有数据N条" for rows 0 to 29.
rows=$(grep -c '^当前有数据[0-9]*条' "$out" || true)
[ "$rows" -eq 30 ] && grep -q '^当前有数据29条' "$out" ||
    { cat "$out" >&2; fail "$exe put $rows rows into its table, not 30"; }
echo "$(basename "$exe") showed its window and collected 30 rows"
