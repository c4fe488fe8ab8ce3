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

port=${KELMORA_SAMPLE_PORT:-8443}
certs="$build/sample-certs"
"$root/tools/make-certs.sh" "$certs" >/dev/null
log=$(mktemp)
"$build/tools/kelmora-sample-site" --port "$port" --cert "$certs/localhost.pem" \
    --key "$certs/localhost.key" 2>"$log" &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null; wait "$site_pid" 2>/dev/null; rm -f "$log"' EXIT

for _ in $(seq 100); do
    grep -q listening "$log" && break
    if ! kill -0 "$site_pid" 2>/dev/null; then
        cat "$log" >&2
        echo "run.sh: the sample site did not start" >&2
        exit 1
    fi
    sleep 0.1
done
grep -q listening "$log" || { echo "run.sh: the sample site did not start in time" >&2; exit 1; }

KELMORA_SITE="https://localhost:$port" SSL_CERT_FILE="$certs/ca.pem" "$build/app/kelmora" "$@"
