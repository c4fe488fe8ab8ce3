#!/usr/bin/env bash
# The Windows build, tested under Wine: installs what it needs, builds or reuses the cached
# dependencies (scripts/windows/build-libraries.sh), cross-builds for the triplets of
# scripts/windows/lib.sh (i686 and x86_64; i686 only on fewer than 4 cores), and runs
#   - ctest in the i686 build tree: the site, CLI and window tests under Wine, against HTTPS
#     servers on loopback with real certificate checks (the window tests with -platform offscreen);
#   - the programs' icon sizes;
#   - in a Chinese (zh_CN) and an English (en_US) locale, with SSL_CERT_FILE under
#     C:\用户 文件\证书\: kelmora-cli.exe numbers and messages against the Linux sample site,
#     compared byte for byte with the Linux kelmora-cli, on a pipe and on a console; kelmora.exe
#     collecting its 30 rows in a window on Xvfb;
#   - kelmora-cli.exe refusing a site whose certificate is not trusted; kelmora.exe showing a
#     message box for each bad setting and exiting with status 2; its failure box for each kind
#     of failure that a site can show; its window fitting a 1920x1080 screen at 150 %;
#   - the zip and the installer: a silent install under Wine, the installed kelmora.exe collecting
#     its rows, a silent uninstall, an install through the Chinese installer's pages, and the
#     32-bit and 64-bit installs side by side.
# With KELMORA_WINDOWS_SCREENSHOT=FILE.png, the installed 32-bit window's picture is saved there;
# with KELMORA_WINDOWS_SHOTS=DIR, the pictures of the other window checks and of the installer's
# pages go into DIR, and those of the window's failure boxes, their details open. Before the
# cross builds, tests/scripts/windows-versions.sh checks which Debian versions the recipes build.
# At the end, nothing may have been written under ~/.local or ~/.config, where Wine's menu builder
# would put its entries. Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/scripts/windows
. "$win/lib.sh"
linux_build=${KELMORA_BUILD_DIR:-$root/build}
work=$root/build-windows-test
started=$(date +%s)
step() { printf '\n== %s (%ds)\n' "$*" $(($(date +%s) - started)); }
fail() { echo "test-windows: $*" >&2; exit 1; }
mkdir -p "$work"
# Whatever is written in the user's own folders from now on is found by its time.
since=$work/started
touch "$since"
shots=${KELMORA_WINDOWS_SHOTS:-}
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(cd "$shots" && pwd); }
picture() { [ -z "$shots" ] || printf '%s\n' "$shots/$1.png"; }

step "packages"
"$root/scripts/install-packages.sh"
"$win/packages.sh"

triplets=("${KW_TRIPLETS[@]}")

step "dependencies for ${triplets[*]}"
"$win/build-libraries.sh" "${triplets[@]}"
"$root/tests/scripts/windows-versions.sh"

step "Linux programs for the comparison"
"$root/scripts/build.sh" kelmora-cli kelmora-sample-site >/dev/null

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for t in "${triplets[@]}"; do "$win/wine.sh" "$(kw_build_dir "$t")" stop; done
}
trap cleanup EXIT

for t in "${triplets[@]}"; do
    # The 32-bit build runs every test; the 64-bit one the program checks below.
    targets=()
    [ "$t" = "$KW_TRIPLET_32" ] || targets=(kelmora kelmora-cli)
    step "cross build for $t"
    build=$(kw_build_dir "$t")
    "$win/build.sh" "$t" "${targets[@]}" >/dev/null
    for program in app/kelmora cli/kelmora-cli; do
        imports=$("$t-objdump" -p "$build/$program.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
        for dll in $imports; do
            grep -qxF "$dll" "$win/system-dlls.txt" || fail "$program.exe imports $dll"
        done
        # The icon's sizes, for Explorer, the taskbar and the Start menu at every scale.
        # icotool seeks in the icon, so it reads a file, not a pipe.
        icon=$(mktemp)
        wrestool -x -t14 "$build/$program.exe" >"$icon"
        sizes=$(icotool -l "$icon" | sed -n 's/.* --width=\([0-9]*\) .*/\1/p' | tr '\n' ' ')
        rm "$icon"
        for size in 16 32 48 256; do
            [[ " $sizes" == *" $size "* ]] || fail "$program.exe has no $size px icon (it has $sizes)"
        done
        echo "$program.exe: icon at $sizes"
    done
    [ ${#targets[@]} -eq 0 ] || continue
    step "tests under Wine for $t"
    # A failed test runs once more: under Wine 8 a GUI test now and then crashes (seen once in
    # test_menu_dialogs, which passed on the next run). A real failure repeats.
    ctest --test-dir "$build" --output-on-failure -j4 --timeout 300 --repeat until-pass:2
done

# --- The same sample site for both builds.
"$root/tools/make-certs.sh" "$work/certs" >/dev/null
# Waits until the server just started writes "listening on ADDRESS" to LOG: the address in
# $address.
await_address() { # log what
    address=
    for _ in $(seq 100); do
        address=$(sed -n 's/^listening on \(https:[^ ]*\)$/\1/p' "$1")
        [ -n "$address" ] && return 0
        sleep 0.1
    done
    cat "$1" >&2
    fail "$2 did not start"
}
start_site() { # name cert -> address in $address
    local log=$work/$1.log
    "$linux_build/tools/kelmora-sample-site" --port 0 --cert "$work/certs/$2.pem" \
        --key "$work/certs/$2.key" 2>"$log" &
    pids+=($!)
    await_address "$log" "the sample site ($1)"
}
start_site site localhost
site=$address
start_site untrusted untrusted
untrusted=$address
start_site expired expired
expired=$address
start_site otherhost otherhost
otherhost=$address
# Sites whose every page fails, for the window's failure boxes.
start_failing_site() { # kind -> address in $address
    local log=$work/failing-$1.log
    "$root/tests/scripts/failing-site.py" "$1" "$work/certs/localhost.pem" \
        "$work/certs/localhost.key" >"$log" 2>&1 &
    pids+=($!)
    await_address "$log" "the failing site ($1)"
}
failing=()
for kind in status-503 empty huge message-503; do
    start_failing_site "$kind"
    failing+=("$address")
done

# Wine takes its Windows locale and code page (936 or 1252) from the Unix locale, built here.
export LOCPATH=$work/locales
locales=(zh_CN.UTF-8 en_US.UTF-8)
mkdir -p "$LOCPATH"
for locale in "${locales[@]}"; do
    [ -e "$LOCPATH/$locale/LC_CTYPE" ] || localedef -i "${locale%.*}" -f UTF-8 "$LOCPATH/$locale"
done
# The CA file in a folder that the ANSI code page of neither locale can name whole.
ca='C:\用户 文件\证书\ca.pem'
for t in "${triplets[@]}"; do
    prefix=$(kw_build_dir "$t")/wine
    mkdir -p "$prefix/drive_c/用户 文件/证书"
    cp "$work/certs/ca.pem" "$prefix/drive_c/用户 文件/证书/ca.pem"
done

linux_cli() { SSL_CERT_FILE=$work/certs/ca.pem KELMORA_SITE=$site "$linux_build/cli/kelmora-cli" "$@"; }
linux_cli numbers >"$work/numbers.linux"
number=$(sed -n '1s/^[^\t]*\t\([^\t]*\)\t.*/\1/p' "$work/numbers.linux")
[ -n "$number" ] || fail "the Linux kelmora-cli listed no numbers"
commands=("numbers" "numbers --json" "messages $number" "messages $number --json")

# What a console shows of text: without the terminal's control sequences and carriage returns,
# each run of blanks one space (a console turns a tab into spaces).
as_shown() {
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b\][^\x07]*\x07//g' -e 's/\r//g' "$1" |
        tr -s ' \t' ' ' | sed 's/ $//'
}
for t in "${triplets[@]}"; do
    build=$(kw_build_dir "$t")
    exe=$build/cli/kelmora-cli.exe
    window=$build/app/kelmora.exe
    for locale in "${locales[@]}"; do
        step "kelmora-cli.exe and kelmora.exe with the CA file under C:\用户 文件\证书 ($t, $locale)"
        export LC_ALL=$locale
        for command in "${commands[@]}"; do
            # shellcheck disable=SC2086 # the commands are split on purpose
            linux_cli $command >"$work/out.linux"
            SSL_CERT_FILE=$ca KELMORA_SITE=$site \
                "$win/wine.sh" "$build" "$exe" $command >"$work/out.$t"
            cmp "$work/out.linux" "$work/out.$t" || fail "kelmora-cli.exe $command differs ($t)"
            echo "same output: kelmora-cli $command ($(wc -c <"$work/out.$t") bytes)"
        done
        # On a console (a pseudo-terminal, which Wine makes the program's console), the same text.
        SSL_CERT_FILE=$ca KELMORA_SITE=$site script -qec \
            "$(printf '%q ' "$win/wine.sh" "$build" "$exe" numbers)" /dev/null \
            </dev/null >"$work/console.$t"
        ! grep -q $'\xEF\xBF\xBD' "$work/console.$t" ||
            fail "kelmora-cli.exe numbers shows U+FFFD on a console ($t, $locale)"
        diff <(as_shown "$work/numbers.linux") <(as_shown "$work/console.$t") >&2 ||
            fail "kelmora-cli.exe numbers shows other text on a console ($t, $locale)"
        echo "same text on a console: kelmora-cli numbers"
        "$win/window-check.sh" collect "$build" "$window" "$site" "$ca"
    done
    unset LC_ALL

    step "kelmora-cli.exe refuses an untrusted site ($t)"
    for trust in "SSL_CERT_FILE=$work/certs/ca.pem KELMORA_SITE=$untrusted" "KELMORA_SITE=$site"; do
        status=0
        env $trust "$win/wine.sh" "$build" "$exe" numbers >/dev/null 2>"$work/refused.$t" ||
            status=$?
        [ $status -eq 3 ] || fail "kelmora-cli.exe accepted an untrusted site ($trust, status $status)"
        echo "refused ($trust): $(tr -d '\r' <"$work/refused.$t")"
    done

    step "kelmora.exe with bad settings, and at 150 % ($t)"
    bad_settings=("KELMORA_SITE=$site/" "KELMORA_SITE=${site/https:/http:}"
                  'SSL_CERT_FILE=C:\用户 文件\证书\missing.pem')
    for i in "${!bad_settings[@]}"; do
        echo "${bad_settings[$i]}"
        shot=$(picture "refused-$i-$t")
        env "${bad_settings[$i]}" "$win/window-check.sh" refused "$build" "$window" \
            ${shot:+"$shot"}
    done
    # Each kind of failure that a site can show, in the box's details with its Chinese sentence.
    step "kelmora.exe's failure boxes ($t)"
    failures=("https://localhost:1|Couldn't connect" "$untrusted|self-signed"
              "$expired|expired" "$otherhost|mismatch" "${failing[0]}|HTTP status 503"
              "${failing[1]}|the page holds no HTML element" "${failing[2]}|larger than 8 MiB")
    for i in "${!failures[@]}"; do
        shot=$(picture "failure-$i-$t")
        LC_ALL=zh_CN.UTF-8 "$win/window-check.sh" failure "$build" "$window" \
            "${failures[$i]%%|*}" "$ca" "${failures[$i]#*|}" ${shot:+"$shot"}
    done
    shot=$(picture "message-failure-$t")
    LC_ALL=zh_CN.UTF-8 "$win/window-check.sh" message-failure "$build" "$window" "${failing[3]}" \
        "$ca" "message/16530021987.html: HTTP status 503" ${shot:+"$shot"}
    shot=$(picture "150-percent-$t")
    "$win/window-check.sh" fits "$build" "$window" "$site" "$ca" ${shot:+"$shot"}
done

# The 32-bit installer in Chinese, the 64-bit one in English.
for t in "${triplets[@]}"; do
    step "zip and installer for $t"
    "$win/package.sh" "$t"
    installer=$(ls "$(kw_build_dir "$t")"/dist/kelmora-*-setup.exe)
    [ "$(wrestool -l -t14 "$installer" | wc -l)" -eq 1 ] || fail "$installer has no icon"
    shot=
    locale=en_US.UTF-8
    if [ "$t" = "$KW_TRIPLET_32" ]; then
        shot=${KELMORA_WINDOWS_SCREENSHOT:-}
        locale=zh_CN.UTF-8
    fi
    LC_ALL=$locale "$win/check-installer.sh" "$t" "$site" "$ca" ${shot:+"$shot"}
done
step "the 32-bit installer's pages, in Chinese"
LC_ALL=zh_CN.UTF-8 "$win/check-installer.sh" pages "$KW_TRIPLET_32" "${shots:-$work/installer-pages}"
if [ ${#triplets[@]} -eq 2 ]; then
    step "the 32-bit and the 64-bit installer side by side"
    LC_ALL=zh_CN.UTF-8 "$win/check-installer.sh" side-by-side
fi
step "nothing written under ~/.local or ~/.config"
written=$(find "$HOME/.local" "$HOME/.config" -newer "$since" 2>/dev/null || true)
[ -z "$written" ] || fail "the tests wrote into the user's own folders:
$written"
echo "nothing new or changed under $HOME/.local and $HOME/.config"
step "done"
