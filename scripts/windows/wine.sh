#!/usr/bin/env bash
# Wine for one build directory: wine.sh BUILD_DIR PROGRAM [ARG...] runs a Windows program in the
# prefix BUILD_DIR/wine; wine.sh BUILD_DIR start makes the prefix and starts its wineserver, so that
# Wine's background processes do not hold on to a caller's output (ctest waits for them otherwise);
# wine.sh BUILD_DIR stop ends that wineserver.
set -euo pipefail
build=${1:?usage: wine.sh BUILD_DIR (start|stop|PROGRAM [ARG...])}
shift
# Wine's menu builder would write a desktop entry and a menu for every program that a test installs
# into the home of whoever runs the tests (~/.local/share/applications, ~/.config/menus).
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
case ${1:-} in
start)
    mkdir -p "$WINEPREFIX"
    # This prefix's processes only: a server left by an earlier run may be about to exit.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # Debian's Wine 8 does not look where fonts-wine puts Wine's own fonts, and without Tahoma,
    # which Wine's "MS Shell Dlg 2" names, its font mapper gives Qt's dialog font the first
    # family it has, DejaVu Math TeX Gyre here: a serif face with a math font's tall line (51 px
    # at 9 pt and 96 dpi), so that the window's rows were 59 px high. A Windows has Tahoma, and
    # Marlett, whose glyphs Wine draws the title bar's buttons with.
    for font in /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf; do
        [ ! -e "$font" ] || cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    ;;
stop) wineserver -k 2>/dev/null || true ;;
*) exec wine "$@" ;;
esac
