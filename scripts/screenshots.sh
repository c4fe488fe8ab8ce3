#!/usr/bin/env bash
# Renders the README's screenshots into docs/screenshots/ (or the directory given): builds, starts
# the sample site on a free loopback port, and runs kelmora-screenshots against it offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshots}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" >/dev/null

certs="$build/sample-certs"
"$root/tools/make-certs.sh" "$certs" >/dev/null
log=$(mktemp)
"$build/tools/kelmora-sample-site" --port 0 --cert "$certs/localhost.pem" \
    --key "$certs/localhost.key" 2>"$log" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null; wait "$site_pid" 2>/dev/null; rm -f "$log"' EXIT

address=
for _ in $(seq 100); do
    address=$(sed -n 's/^listening on \(https:[^ ]*\)$/\1/p' "$log")
    [ -n "$address" ] && break
    if ! kill -0 "$site_pid" 2>/dev/null; then
        cat "$log" >&2
        echo "screenshots: the sample site did not start" >&2
        exit 1
    fi
    sleep 0.1
done
[ -n "$address" ] || { echo "screenshots: the sample site did not start in time" >&2; exit 1; }

# Standard output only carries the window's trace lines.
QT_QPA_PLATFORM=offscreen KELMORA_SITE="$address" SSL_CERT_FILE="$certs/ca.pem" \
    "$build/tools/kelmora-screenshots" "$out" >/dev/null
