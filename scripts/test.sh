#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
"$root/scripts/check-package.sh"
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then a minute of fuzzing
# per target.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh" "${KELMORA_FUZZ_SECONDS:-60}"
