#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $KELMORA_ASAN_DIR) and runs every test there. Exits non-zero on any failure, error or leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_ASAN_DIR:-$root/build-asan}
"$root/scripts/install-packages.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMORA_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Quoted, for a clone whose path holds a space.
export LSAN_OPTIONS="suppressions='$root/tests/lsan.supp':print_suppressions=0"
# A failed test runs once more: LeakSanitizer's tracer itself now and then crashes as a GUI test
# exits ("Tracer caught signal 11", after every case passed). A real leak or failure repeats.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:2
