#!/usr/bin/env bash
# The zip's and installer's README.txt from packaging/windows/README.txt, before its list of
# library versions: readme.sh VERSION BITS BITS_ZH SITE, to standard output. Every placeholder of
# a line is replaced, however many the line holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: readme.sh VERSION BITS BITS_ZH SITE} bits=$2 bits_zh=$3 site=$4
sed -e "s/@VERSION@/$version/g" -e "s/@BITS@/$bits/g" -e "s/@BITS_ZH@/$bits_zh/g" \
    -e "s|@SITE@|$site|g" "$root/packaging/windows/README.txt"
