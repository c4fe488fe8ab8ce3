#!/usr/bin/env bash
# Which Debian version of a source package the Windows recipes build (scripts/windows/lib.sh),
# against apt's deb-src index as scripts/windows/build-libraries.sh leaves it, and Debian's archive
# itself, with a scratch source folder: the pinned version while Debian offers it; for one that is
# gone, the newest one offered (the one apt-get source itself picks), said in a line and keyed as
# that one; once fetched, the newest one that the archive still has, unpacked under its own
# version and chosen from then on; for a package Debian does not have, an error.
set -euo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/windows/lib.sh"
fail() { echo "windows-versions: FAILED: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
KW_SRC=$scratch/src
err=$scratch/err

# Pins openssl at $1: the chosen version in $chosen, its key in $key, the lines said in $err.
choose() {
    KW_PINNED[openssl]=$1
    kw_resolve 2>"$err"
    chosen=${KW_DEB[openssl]}
    key=$(kw_key openssl)
}

pinned=${KW_PINNED[openssl]}
newest=$(apt-get source --print-uris --only-source openssl | sed -n 's/.* openssl_\(.*\)\.dsc .*/\1/p')
[ -n "$newest" ] || fail "apt-get source names no openssl version"

choose "$pinned"
[ "$chosen" = "$pinned" ] || fail "pinned $pinned, chosen $chosen"
[ ! -s "$err" ] || fail "a line although $pinned is offered: $(cat "$err")"
echo "pinned and offered: $chosen"
pinned_key=$key

choose "$newest"
newest_key=$key
# The hash, not only the upstream version in the key's name, tells revisions apart.
[ "$pinned" = "$newest" ] || [ "${pinned_key##*-}" != "${newest_key##*-}" ] ||
    fail "$pinned and $newest have the same hash: $pinned_key, $newest_key"

# No stable update of bookworm is numbered 0.
gone=${pinned%~deb12u*}~deb12u0
choose "$gone"
[ "$chosen" = "$newest" ] || fail "pinned $gone, which is not offered: chosen $chosen, not $newest"
grep -F "openssl $gone is no longer in Debian's archive: building $newest" "$err" >/dev/null ||
    fail "no line says that $gone is gone: $(cat "$err")"
[ "$key" = "$newest_key" ] || fail "built from $newest under key $key, not $newest_key"
echo "pinned and gone: $(cut -d' ' -f3- "$err")"

kw_fetch openssl 2>"$err" || fail "nothing fetched for $gone: $(cat "$err")"
fetched=$(cat "$(kw_instead openssl "$gone")")
grep -qxF -- "$fetched" <<<"$(kw_offered openssl)" || fail "fetched $fetched, which apt does not offer"
changelog=$(kw_tree openssl "$fetched")/debian/changelog
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$fetched" ] ||
    fail "the tree of $fetched holds $(dpkg-parsechangelog -l "$changelog" -S Version)"
echo "fetched for it: $(sed -n 's/^\[windows [^]]*\] //p' "$err" | paste -sd ';')"
choose "$fetched"
fetched_key=$key
choose "$gone"
[ "$chosen" = "$fetched" ] || fail "pinned $gone and fetched $fetched, then chosen $chosen"
[ "$key" = "$fetched_key" ] || fail "built from $fetched under key $key, not $fetched_key"
grep -F "building $fetched, fetched instead of it" "$err" >/dev/null ||
    fail "no line says that $fetched was fetched instead: $(cat "$err")"

KW_PINNED[kelmora-no-such-source]=1.0-1
! kw_resolve 2>"$err" || fail "a version chosen for a source package that Debian does not have"
grep -F 'Debian offers no source package kelmora-no-such-source' "$err" >/dev/null ||
    fail "no line names the missing source package: $(cat "$err")"
echo "not in Debian: $(cut -d' ' -f3- "$err")"
