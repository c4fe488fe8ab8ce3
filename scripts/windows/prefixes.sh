#!/usr/bin/env bash
# Prints the cached dependency prefixes of one triplet as a CMake list (for CMAKE_FIND_ROOT_PATH).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/lib.sh"
kw_versions
out=()
for lib in "${KW_LIBS[@]}"; do out+=("$(kw_prefix "$lib" "$1")"); done
(IFS=';' && echo "${out[*]}")
