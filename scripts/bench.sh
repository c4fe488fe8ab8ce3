#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks into build-bench/ (or $KELMORA_BENCH_DIR), runs
# them all and prints one table of the figures against their goals. The JSON results and the
# benchmarks' messages are kept in build-bench/bench-results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh"
build=${KELMORA_BENCH_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMORA_BUILD_TESTS=ON \
      -DKELMORA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelmora-bench-parse kelmora-bench-instructions \
      kelmora-bench-collect kelmora-bench-window kelmora-bench-startup kelmora-bench-trust \
      kelmora-bench-report kelmora-bench-link kelmora-bench-xmllint kelmora-bench-code >/dev/null

results="$build/bench-results"
mkdir -p "$results"
export QT_QPA_PLATFORM=offscreen

# Runs one benchmark program, its JSON to $results/NAME.json, its messages to $results/NAME.log.
bench() {
    local name=$1
    shift
    echo "Running $name..." >&2
    if ! "$build/bench/kelmora-bench-$name" "$@" --benchmark_out="$results/$name.json" \
         --benchmark_out_format=json >"$results/$name.log" 2>&1; then
        cat "$results/$name.log" >&2
        exit 1
    fi
}

# Repetitions in random interleaving, so that what is compared sees the same machine load.
interleaved=--benchmark_enable_random_interleaving=true
bench parse --benchmark_repetitions=5 "$interleaved"
bench collect --benchmark_repetitions=9 "$interleaved"
bench window --benchmark_repetitions=5 "$interleaved"

# Runs one of the programs that start others and print their own JSON, to $results/NAME.json.
spawning() {
    local name=$1
    shift
    echo "Running $name..." >&2
    if ! "$build/bench/kelmora-bench-$name" "$@" >"$results/$name.json" 2>"$results/$name.log"; then
        cat "$results/$name.log" >&2
        exit 1
    fi
}
spawning startup --runs 15
spawning trust --runs 21

# The instructions of one piece of the parse work on one page, per iteration, by callgrind.
instructions() {
    local work=$1 page=$2 iterations=$3
    local out="$results/callgrind.$work.$page"
    if ! valgrind --tool=callgrind --callgrind-out-file="$out.out" \
         --toggle-collect=kelmora_measured_work "$build/bench/kelmora-bench-instructions" \
         "$work" "$page" "$iterations" >"$out.log" 2>&1; then
        cat "$out.log" >&2
        exit 1
    fi
    awk -v n="$iterations" '/^(summary|totals):/ { printf "%.0f\n", $2 / n; exit }' "$out.out"
}

counts=()
if command -v valgrind >/dev/null; then
    echo "Running instructions..." >&2
    for page in ListPage10 ListPageAtTheCap MessagePage25; do
        iterations=20
        [ "$page" = ListPageAtTheCap ] && iterations=2
        reading=$(instructions reading "$page" $iterations)
        parser=$(instructions parser "$page" $iterations)
        preparation=$(instructions preparation "$page" $iterations)
        bytes=$(sed -n 's/^bytes //p' "$results/callgrind.preparation.$page.log")
        counts+=("$page $reading $parser $preparation $bytes")
    done
fi

echo >&2
"$build/bench/kelmora-bench-report" "$results/parse.json" "$results/collect.json" \
    "$results/window.json" "$results/startup.json" "$results/trust.json"

# Instructions do not swing with the machine's load as times do.
if [ ${#counts[@]} -gt 0 ]; then
    echo
    echo "| Instructions (callgrind) | Parse + reading | libxml2's tree parser alone | Ratio | Goal | |"
    echo "|---|---|---|---|---|---|"
    for line in "${counts[@]}"; do
        read -r page reading parser _ _ <<<"$line"
        awk -v page="$page" -v reading="$reading" -v parser="$parser" 'BEGIN {
            ratio = reading / parser
            printf "| %s | %d | %d | %.3f × | ≤ 1.10 × | %s |\n", page, reading, parser, ratio,
                   ratio <= 1.10 ? "met" : "**missed**"
        }'
    done
    echo
    echo "| Instructions (callgrind) | Preparation (prepare_page_text) | libxml2's tree parser alone | Ratio | A byte | Goal | |"
    echo "|---|---|---|---|---|---|---|"
    for line in "${counts[@]}"; do
        read -r page _ parser preparation bytes <<<"$line"
        awk -v page="$page" -v preparation="$preparation" -v parser="$parser" -v bytes="$bytes" 'BEGIN {
            per_byte = preparation / bytes
            printf "| %s | %d | %d | %.3f × | %.1f | ≤ 5 a byte | %s |\n", page, preparation, parser,
                   preparation / parser, per_byte, per_byte <= 5 ? "met" : "**missed**"
        }'
    done
else
    echo "(valgrind is not installed: no instruction counts)" >&2
fi

# kelmora-cli on large pages beside libxml2's own parser, xmllint, in instructions and memory.
if command -v valgrind >/dev/null; then
    echo "Running xmllint..." >&2
    if ! "$build/bench/kelmora-bench-xmllint" --runs 5 >"$results/xmllint.md" 2>"$results/xmllint.log"; then
        cat "$results/xmllint.log" >&2
        exit 1
    fi
    echo
    echo "| kelmora-cli beside xmllint --html --noout | Kelmora | xmllint | Ratio | Goal | |"
    echo "|---|---|---|---|---|---|"
    cat "$results/xmllint.md"
fi

# The one-time code finder on 1 and 8 MiB of each shape: its speed, and whether its time grows
# with the length alone (8 MiB in 8 times the time of 1 MiB).
echo "Running code..." >&2
if ! "$build/bench/kelmora-bench-code" --benchmark_repetitions=5 "$interleaved" \
     --benchmark_report_aggregates_only=true --benchmark_out="$results/code.csv" \
     --benchmark_out_format=csv >"$results/code.log" 2>&1; then
    cat "$results/code.log" >&2
    exit 1
fi
echo
echo "| Code finder (medians of 5) | 1 MiB | 8 MiB | 8 MiB / 1 MiB in time | Goal | |"
echo "|---|---|---|---|---|---|"
awk -F, '$1 ~ /_median"$/ {
    split($1, name, "/")
    shape = $8
    gsub(/"/, "", shape)
    size = name[3] + 0
    time[shape, size] = $3
    speed[shape, size] = $6 / 1e6
    order[name[2] + 1] = shape # in the order of the benchmark, whatever order they ran in
    if (name[2] + 1 > shapes) shapes = name[2] + 1
}
END {
    for (i = 1; i <= shapes; ++i) {
        shape = order[i]
        least = shape == "sms_text" ? 200 : 100
        ratio = time[shape, 8] / time[shape, 1]
        met = ratio <= 10 && speed[shape, 1] >= least && speed[shape, 8] >= least
        printf "| %s | %.1f MB/s | %.1f MB/s | %.2f × | ≥ %d MB/s, ≤ 10 × | %s |\n", shape,
               speed[shape, 1], speed[shape, 8], ratio, least, met ? "met" : "**missed**"
    }
}' "$results/code.csv"

# kelmora-cli through a loopback relay that delays like a link, beside the curl tool.
echo "Running link..." >&2
if ! "$build/bench/kelmora-bench-link" --runs 9 >"$results/link.md" 2>"$results/link.log"; then
    cat "$results/link.log" >&2
    exit 1
fi
echo
cat "$results/link.md"
