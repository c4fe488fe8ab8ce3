#!/usr/bin/env bash
# Installs what is missing, builds, and opens Kelmora. Without KELMORA_SITE it first starts the
# bundled sample site on loopback, with a throw-away certificate authority, and stops it again
# when the window closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" kelmora kelmora-sample-site >/dev/null

if [ -n "${KELMORA_SITE:-}" ]; then
    exec "$build/app/kelmora" "$@"
fi

. "$root/scripts/sample-site.sh"
start_sample_site "$build" "${KELMORA_SAMPLE_PORT:-8443}" run.sh
KELMORA_SITE="$sample_address" SSL_CERT_FILE="$sample_ca" "$build/app/kelmora" "$@"
