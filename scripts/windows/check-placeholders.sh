#!/usr/bin/env bash
# check-placeholders.sh FILE...: fails, naming each line, when a file holds a placeholder that its
# substitution missed, such as @VERSION@: it would reach the user as it stands.
set -euo pipefail
left=$(grep -HnE '@[A-Z][A-Z0-9_]*@' "$@" || true)
[ -z "$left" ] || { printf 'a placeholder is left:\n%s\n' "$left" >&2; exit 1; }
