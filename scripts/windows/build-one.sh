#!/usr/bin/env bash
# Builds, installs and smoke-tests one library for one triplet into its cache prefix
# (build-libraries.sh runs it; the prefix is marked complete only when the smoke test passed).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/lib.sh"
lib=$1 t=$2
kw_versions
key=$(kw_key "$lib")
prefix=$(kw_prefix_of "$key" "$t")
work=$KW_CACHE/build/$key/$t
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
kw_recipe "$lib"
for d in "${DEPS[@]}"; do
    DEP_PREFIX[$d]=$(kw_prefix "$d" "$t")
    DEP_VERSION[$d]=$(kw_recipe "$d" && echo "$VERSION")
done
KW_LIB=$lib KW_TRIPLET=$t
start=$(kw_now)
recipe_build "$t" "$prefix" "$work"
cd "$work"
recipe_smoke "$t" "$prefix" "$work"
echo "$lib $t total $(($(kw_now) - start))" >>"$KW_CACHE/logs/times.txt"
touch "$prefix/.kelmora-done"
cd /
rm -rf "$work"
