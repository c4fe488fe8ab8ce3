#!/usr/bin/env bash
# Renders the README's screenshots into docs/screenshots/ (or the directory given): builds, starts
# the sample site on a free loopback port, and runs kelmora-screenshots against it offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshots}
"$root/scripts/build.sh" >/dev/null

. "$root/scripts/sample-site.sh"
start_sample_site "$build" 0 screenshots

# Standard output only carries the window's trace lines.
QT_QPA_PLATFORM=offscreen KELMORA_SITE="$sample_address" SSL_CERT_FILE="$sample_ca" \
    "$build/tools/kelmora-screenshots" "$out" >/dev/null
