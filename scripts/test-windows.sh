#!/usr/bin/env bash
# The Windows build, tested under Wine: installs what it needs, builds or reuses the cached
# dependencies (scripts/windows/deps.sh), cross-builds for i686 and x86_64 (i686 only on fewer
# than 4 cores), and runs
#   - ctest in the i686 build tree: the site, CLI and window tests under Wine, against HTTPS
#     servers on loopback with real certificate checks (the window tests with -platform offscreen);
#   - kelmora-cli.exe numbers and messages against the Linux sample site, compared byte for byte
#     with the Linux kelmora-cli, and refused when the certificate is not trusted;
#   - the zip and the installer: a silent install under Wine, the installed kelmora.exe collecting
#     its 30 rows in a window on Xvfb, and a silent uninstall.
# With KELMORA_WINDOWS_SCREENSHOT=FILE.png, the installed 32-bit window's picture is saved there.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/scripts/windows
linux_build=${KELMORA_BUILD_DIR:-$root/build}
work=$root/build-windows-test
started=$(date +%s)
step() { printf '\n== %s (%ds)\n' "$*" $(($(date +%s) - started)); }
fail() { echo "test-windows: $*" >&2; exit 1; }

step "packages"
"$root/scripts/deps.sh"
"$win/packages.sh"

triplets=(i686-w64-mingw32)
[ "$(nproc)" -lt 4 ] || triplets+=(x86_64-w64-mingw32)

step "dependencies for ${triplets[*]}"
"$win/deps.sh" "${triplets[@]}"

step "Linux programs for the comparison"
"$root/scripts/build.sh" kelmora-cli kelmora-sample-site >/dev/null

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for t in "${triplets[@]}"; do "$win/wine.sh" "$root/build-$t" stop; done
}
trap cleanup EXIT

for t in "${triplets[@]}"; do
    # The 32-bit build runs every test; the 64-bit one the program checks below.
    targets=()
    [ "$t" = i686-w64-mingw32 ] || targets=(kelmora kelmora-cli)
    step "cross build for $t"
    "$win/build.sh" "$t" "${targets[@]}" >/dev/null
    for program in app/kelmora cli/kelmora-cli; do
        imports=$("$t-objdump" -p "$root/build-$t/$program.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
        for dll in $imports; do
            grep -qxF "$dll" "$win/system-dlls.txt" || fail "$program.exe imports $dll"
        done
    done
    [ ${#targets[@]} -eq 0 ] || continue
    step "tests under Wine for $t"
    # A failed test runs once more: under Wine 8 a GUI test now and then crashes (seen once in
    # test_menu_dialogs, which passed on the next run). A real failure repeats.
    ctest --test-dir "$root/build-$t" --output-on-failure -j4 --timeout 300 --repeat until-pass:2
done

# --- The same sample site for both builds.
mkdir -p "$work"
"$root/tools/make-certs.sh" "$work/certs" >/dev/null
start_site() { # name cert -> address in $address
    local log=$work/$1.log
    "$linux_build/tools/kelmora-sample-site" --port 0 --cert "$work/certs/$2.pem" \
        --key "$work/certs/$2.key" 2>"$log" &
    pids+=($!)
    address=
    for _ in $(seq 100); do
        address=$(sed -n 's/^listening on \(https:[^ ]*\)$/\1/p' "$log")
        [ -n "$address" ] && return 0
        sleep 0.1
    done
    cat "$log" >&2
    fail "the sample site ($1) did not start"
}
start_site site localhost
site=$address
start_site untrusted untrusted
untrusted=$address

linux_cli() { SSL_CERT_FILE=$work/certs/ca.pem KELMORA_SITE=$site "$linux_build/cli/kelmora-cli" "$@"; }
linux_cli numbers >"$work/numbers.linux"
number=$(sed -n '1s/^[^\t]*\t\([^\t]*\)\t.*/\1/p' "$work/numbers.linux")
[ -n "$number" ] || fail "the Linux kelmora-cli listed no numbers"
commands=("numbers" "numbers --json" "messages $number" "messages $number --json")

for t in "${triplets[@]}"; do
    step "kelmora-cli.exe against the Linux sample site ($t)"
    exe=$root/build-$t/cli/kelmora-cli.exe
    for command in "${commands[@]}"; do
        # shellcheck disable=SC2086 # the commands are split on purpose
        linux_cli $command >"$work/out.linux"
        SSL_CERT_FILE=$work/certs/ca.pem KELMORA_SITE=$site \
            "$win/wine.sh" "$root/build-$t" "$exe" $command >"$work/out.$t"
        cmp "$work/out.linux" "$work/out.$t" || fail "kelmora-cli.exe $command differs ($t)"
        echo "same output: kelmora-cli $command ($(wc -c <"$work/out.$t") bytes)"
    done
    for trust in "SSL_CERT_FILE=$work/certs/ca.pem KELMORA_SITE=$untrusted" "KELMORA_SITE=$site"; do
        status=0
        env $trust "$win/wine.sh" "$root/build-$t" "$exe" numbers >/dev/null 2>"$work/refused.$t" ||
            status=$?
        [ $status -eq 3 ] || fail "kelmora-cli.exe accepted an untrusted site ($trust, status $status)"
        echo "refused ($trust): $(tr -d '\r' <"$work/refused.$t")"
    done
done

for t in "${triplets[@]}"; do
    step "zip and installer for $t"
    "$win/package.sh" "$t"
    shot=
    [ "$t" != i686-w64-mingw32 ] || shot=${KELMORA_WINDOWS_SCREENSHOT:-}
    "$win/check-installer.sh" "$t" "$site" "$work/certs/ca.pem" ${shot:+"$shot"}
done
step "done"
