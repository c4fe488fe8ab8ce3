#!/usr/bin/env bash
# generated-texts.sh VERSION FILE...: the Windows README.txt, made as scripts/windows/package.sh
# makes it, and the texts that the build generated (FILE...) hold no placeholder left unreplaced;
# the README's first line names the version in both its languages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: generated-texts.sh VERSION FILE...}
shift
readme=$(mktemp)
trap 'rm -f "$readme"' EXIT
"$root/scripts/windows/readme.sh" "$version" 64-bit "64 位" https://localhost:8443 >"$readme"
"$root/scripts/windows/check-placeholders.sh" "$readme" "$@"
expected="Kelmora $version Windows 版（64 位） / Kelmora $version for Windows, 64-bit"
first=$(head -n1 "$readme")
[ "$first" = "$expected" ] || { echo "README.txt begins \"$first\", not \"$expected\"" >&2; exit 1; }
echo "no placeholder left in README.txt and $*"
