#!/usr/bin/env bash
# The installers under Wine, installed and uninstalled silently (/S) in the language of the
# locale (LC_ALL: zh_CN.UTF-8 gives the Chinese names, anything else the English ones).
#   check-installer.sh TRIPLET SITE CA_FILE [SCREENSHOT.png]
#     installs build-TRIPLET's installer into that build's Wine prefix, checks the files, the
#     Start-menu and desktop shortcuts and the uninstaller's registration, has the installed
#     kelmora.exe collect its 30 rows from SITE in a window (window-check.sh collect; CA_FILE may
#     be a Windows path), then uninstalls it and checks that all of it is gone. The window's
#     picture goes to SCREENSHOT.png when given.
#   check-installer.sh pages TRIPLET DIR
#     runs build-TRIPLET's installer as a user would, on a display of its own (Xvfb), taking the
#     default button of each page (Return) and saving each page's picture in DIR as page-N.png;
#     checks that it installed everything, then uninstalls it silently.
#   check-installer.sh side-by-side
#     installs the 32-bit and then the 64-bit installer into the 64-bit build's prefix and checks
#     that each has its own files, shortcuts and uninstall entry; then uninstalls the 32-bit one,
#     which must leave the 64-bit one whole, and the 64-bit one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
fail() { echo "check-installer: $*" >&2; exit 1; }

# The installation of TRIPLET's build in BUILD_DIR in the prefix $WINEPREFIX: sets installer,
# bits, dir, view, menu (its Start-menu shortcuts) and desktop (its desktop shortcut).
installation() {
    local t=$1
    installer=$(ls "${2:-$(kw_build_dir "$t")}"/dist/kelmora-*-setup.exe)
    case $t in
    i686-*) bits=32 dir="$WINEPREFIX/drive_c/Program Files (x86)/Kelmora" view=/reg:32 ;;
    *) bits=64 dir="$WINEPREFIX/drive_c/Program Files/Kelmora" view=/reg:64 ;;
    esac
    local name uninstall
    case ${LC_ALL:-${LANG:-}} in
    zh_CN*) name="Kelmora ($bits 位)" uninstall="卸载 Kelmora ($bits 位)" ;;
    *) name="Kelmora ($bits-bit)" uninstall="Uninstall Kelmora ($bits-bit)" ;;
    esac
    local programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    menu=("$programs/Kelmora/$name.lnk" "$programs/Kelmora/$uninstall.lnk")
    desktop="$WINEPREFIX/drive_c/users/Public/Desktop/$name.lnk"
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelmora'
wine_() { "$here/wine.sh" "$build" "$@" </dev/null; }

# The shortcut $1 starts the program $2 (a Windows path); the link holds it as UTF-16 or ANSI.
links_to() {
    tr -d '\0' <"$1" | grep -aqiF "$2" || fail "$(basename "$1") does not start $2"
}

check_installed() {
    local file
    for file in kelmora.exe kelmora-cli.exe LICENSE.txt README.txt uninstall.exe; do
        [ -f "$dir/$file" ] || fail "the $bits-bit installer did not put $file into $dir"
    done
    for file in "${menu[@]}" "$desktop"; do
        [ -f "$file" ] || fail "the $bits-bit installer made no shortcut $file"
    done
    local windows_dir=${dir#"$WINEPREFIX/drive_c/"}
    windows_dir="C:\\${windows_dir//\//\\}"
    links_to "${menu[0]}" "$windows_dir\\kelmora.exe"
    links_to "${menu[1]}" "$windows_dir\\uninstall.exe"
    links_to "$desktop" "$windows_dir\\kelmora.exe"
    wine_ reg query "$key" /v InstallLocation "$view" | grep -qiF "$windows_dir" ||
        fail "the $bits-bit uninstaller is not registered for $windows_dir"
    # EstimatedSize, in KiB, is what the folder holds, give or take a KiB a file for rounding.
    local estimated kib
    estimated=$(wine_ reg query "$key" /v EstimatedSize "$view" | tr -d '\r' |
        sed -n 's/.*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p')
    [ -n "$estimated" ] || fail "the $bits-bit uninstall entry has no EstimatedSize"
    estimated=$((16#$estimated))
    kib=$(($(du -s --apparent-size -B1 "$dir" | cut -f1) / 1024))
    [ $((estimated - kib)) -le 5 ] && [ $((kib - estimated)) -le 5 ] ||
        fail "the $bits-bit uninstall entry's EstimatedSize is $estimated KiB, the folder $kib KiB"
    echo "$bits-bit: installed into ${dir#"$WINEPREFIX"/}, with its shortcuts and uninstall entry" \
        "($estimated KiB)"
}

# The uninstaller copies itself away and returns at once, so this waits for its work.
uninstall() {
    wine_ "$dir/uninstall.exe" /S
    for _ in $(seq 60); do
        [ -e "$dir" ] || break
        sleep 0.5
    done
}

check_uninstalled() {
    local file
    [ ! -e "$dir" ] || fail "the $bits-bit uninstaller left $dir"
    for file in "${menu[@]}" "$desktop"; do
        [ ! -e "$file" ] || fail "the $bits-bit uninstaller left $file"
    done
    ! wine_ reg query "$key" "$view" >/dev/null 2>&1 || fail "the $bits-bit uninstaller left its registry key"
    echo "$bits-bit: uninstalled"
}

if [ "${1:-}" = side-by-side ]; then
    build=$(kw_build_dir x86_64-w64-mingw32)
    export WINEPREFIX=$build/wine
    installation i686-w64-mingw32
    wine_ "$installer" /S
    installation x86_64-w64-mingw32
    wine_ "$installer" /S
    installation i686-w64-mingw32
    check_installed
    installation x86_64-w64-mingw32
    check_installed
    installation i686-w64-mingw32
    uninstall
    check_uninstalled
    installation x86_64-w64-mingw32
    check_installed
    uninstall
    check_uninstalled
    menu_dir=$(dirname "${menu[0]}")
    [ ! -e "$menu_dir" ] || fail "the uninstallers left $menu_dir"
    echo "the 32-bit and the 64-bit Kelmora installed side by side and uninstalled apart"
    exit 0
fi

if [ "${1:-}" = pages ]; then
    t=$2 pictures=$3
    build=$(kw_build_dir "$t")
    export WINEPREFIX=$build/wine
    installation "$t"
    mkdir -p "$pictures"
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    display=$(head -n1 "$fifo")
    rm -f "$fifo"
    setup=
    trap '[ -z "$setup" ] || kill "$setup" 2>/dev/null; kill "$xvfb"; wait' EXIT
    export DISPLAY=:$display
    "$here/wine.sh" "$build" start
    "$here/wine.sh" "$build" "$installer" </dev/null >/dev/null 2>&1 &
    setup=$!
    # Welcome, licence, components, folder, Start-menu folder, progress and finish.
    for page in 1 2 3 4 5 6 7; do
        window=
        for _ in $(seq 120); do
            window=$(xdotool search --onlyvisible --name 'Kelmora' 2>/dev/null | head -n1 || true)
            [ -z "$window" ] || break
            sleep 0.5
        done
        [ -n "$window" ] || fail "the installer shows no page $page"
        # On the progress page, the button is there once the files are in; its details are
        # opened for the picture (Alt+D, "显示详情(D)").
        [ "$page" -ne 6 ] || sleep 3
        sleep 2
        if [ "$page" -eq 6 ]; then
            xdotool windowfocus --sync "$window" 2>/dev/null || true
            xdotool key alt+d
            sleep 1
        fi
        import -window "$window" "$pictures/page-$page.png"
        echo "page $page: $pictures/page-$page.png"
        xdotool windowfocus --sync "$window" 2>/dev/null || true
        xdotool key Return
    done
    for _ in $(seq 60); do
        kill -0 "$setup" 2>/dev/null || break
        sleep 0.5
    done
    wait "$setup" || fail "the installer exited with status $?"
    setup=
    check_installed
    uninstall
    check_uninstalled
    exit 0
fi

t=${1:?usage: check-installer.sh TRIPLET SITE CA_FILE [SCREENSHOT.png] | pages TRIPLET DIR | side-by-side}
site=$2 ca=$3 shot=${4:-}
build=$(kw_build_dir "$t")
export WINEPREFIX=$build/wine
installation "$t" "$build"
wine_ "$installer" /S
check_installed
"$here/window-check.sh" collect "$build" "$dir/kelmora.exe" "$site" "$ca" ${shot:+"$shot"}
uninstall
check_uninstalled
