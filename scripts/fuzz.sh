#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $KELMORA_FUZZ_DIR) and runs each
# for SECONDS (default 60) on a copy of its seed corpus in fuzz/corpus/. Exits non-zero when a
# target crashes, leaks, hangs or runs out of memory; the input that did it is kept in
# build-fuzz/findings/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_FUZZ_DIR:-$root/build-fuzz}
seconds=${1:-60}
targets=(fuzz_list_page fuzz_message_page fuzz_page_reading fuzz_profile_reading fuzz_charset
         fuzz_markup fuzz_percent_encode fuzz_code)
"$root/scripts/install-packages.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELMORA_FUZZ=ON -DKELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    rm -rf "$corpus"
    mkdir -p "$corpus" "$findings"
    cp "$root/fuzz/corpus/$target"/* "$corpus"/
    dict=()
    case $target in
    fuzz_percent_encode) ;;
    fuzz_code) dict=(-dict="$root/fuzz/code.dict") ;;
    *) dict=(-dict="$root/fuzz/html.dict") ;;
    esac
    log=$build/$target.log
    echo "fuzz.sh: $target for ${seconds}s" >&2
    if "$build/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^Done' "$log" >&2 || true
    else
        status=1
        tail -n 60 "$log" >&2
        echo "fuzz.sh: $target FAILED; the input is in $findings/" >&2
    fi
done
exit $status
