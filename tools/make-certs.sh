#!/bin/bash
# Makes the throw-away PKI that the HTTPS tests run against:
#   ca            the "Kelmora test CA"
#   localhost     signed by the CA for localhost, 127.0.0.1 and ::1
#   otherhost     signed by the CA, but only for other.example
#   expired       signed by the CA for localhost, valid in 2020 only
#   untrusted     self-signed for localhost
#   cn-only       signed by the CA, CN=localhost and no subjectAltName
#   cn-only-ip    signed by the CA, CN=127.0.0.1 and no subjectAltName
#   ip-only       signed by the CA, CN=localhost and a subjectAltName of 127.0.0.1 only
#   otherca       a second CA, "Kelmora other CA", that signs nothing here
# Each as NAME.pem and NAME.key in OUTDIR, and ca-dir/, a directory of hashed certificates as
# OpenSSL searches it, holding the CA. Does nothing while a complete, unexpired set exists.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
outdir=$1
names=(ca localhost otherhost expired untrusted cn-only cn-only-ip ip-only otherca)

complete() {
    local name
    for name in "${names[@]}"; do
        [ -s "$outdir/$name.pem" ] && [ -s "$outdir/$name.key" ] || return 1
    done
    # A day of margin, so a test run does not straddle the expiry.
    openssl verify -CAfile "$outdir/ca.pem" "$outdir/localhost.pem" "$outdir/otherhost.pem" \
        "$outdir/cn-only.pem" "$outdir/cn-only-ip.pem" "$outdir/ip-only.pem" >/dev/null 2>&1 ||
        return 1
    openssl verify -CApath "$outdir/ca-dir" "$outdir/localhost.pem" >/dev/null 2>&1 || return 1
    openssl x509 -checkend 86400 -noout -in "$outdir/ca.pem" >/dev/null || return 1
    openssl x509 -checkend 86400 -noout -in "$outdir/untrusted.pem" >/dev/null || return 1
    openssl x509 -checkend 86400 -noout -in "$outdir/otherca.pem" >/dev/null || return 1
}

if complete; then
    exit 0
fi

mkdir -p "$outdir"
work=$(mktemp -d "$outdir/.make-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT
umask 077

yesterday=$(date -u -d '1 day ago' +%y%m%d%H%M%SZ)
days=3650

cat >"$work/ca.cnf" <<EOF
[ ca ]
default_ca = test_ca

[ test_ca ]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none

[ policy_any ]
organizationName = optional
commonName = supplied

[ req ]
distinguished_name = req_dn
prompt = no

[ req_dn ]
CN = unused

[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ localhost_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1

[ otherhost_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:other.example

[ cn_only_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ ip_only_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = IP:127.0.0.1

[ untrusted_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
EOF
: >"$work/index.txt"
openssl rand -hex 16 >"$work/serial"

# issue NAME SUBJECT EXTENSIONS [openssl ca options...]
issue() {
    local name=$1 subject=$2 ext=$3
    shift 3
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/$name.key" 2>/dev/null
    openssl req -new -config "$work/ca.cnf" -key "$work/$name.key" -subj "$subject" \
        -out "$work/$name.csr"
    openssl ca -batch -notext -config "$work/ca.cnf" -extensions "$ext" -in "$work/$name.csr" \
        -out "$work/$name.pem" "$@" 2>/dev/null
}

signed_by_ca=(-cert "$work/ca.pem" -keyfile "$work/ca.key")
issue ca "/O=Kelmora/CN=Kelmora test CA" ca_ext -selfsign -keyfile "$work/ca.key" \
    -startdate "$yesterday" -days "$days"
issue localhost "/O=Kelmora/CN=localhost" localhost_ext "${signed_by_ca[@]}" \
    -startdate "$yesterday" -days "$days"
issue otherhost "/O=Kelmora/CN=other.example" otherhost_ext "${signed_by_ca[@]}" \
    -startdate "$yesterday" -days "$days"
issue expired "/O=Kelmora/CN=localhost" localhost_ext "${signed_by_ca[@]}" \
    -startdate 200101000000Z -enddate 210101000000Z
issue untrusted "/O=Kelmora/CN=localhost" untrusted_ext -selfsign -keyfile "$work/untrusted.key" \
    -startdate "$yesterday" -days "$days"
issue cn-only "/O=Kelmora/CN=localhost" cn_only_ext "${signed_by_ca[@]}" \
    -startdate "$yesterday" -days "$days"
issue cn-only-ip "/O=Kelmora/CN=127.0.0.1" cn_only_ext "${signed_by_ca[@]}" \
    -startdate "$yesterday" -days "$days"
issue ip-only "/O=Kelmora/CN=localhost" ip_only_ext "${signed_by_ca[@]}" \
    -startdate "$yesterday" -days "$days"
issue otherca "/O=Kelmora/CN=Kelmora other CA" ca_ext -selfsign -keyfile "$work/otherca.key" \
    -startdate "$yesterday" -days "$days"
mkdir "$work/ca-dir"
cp "$work/ca.pem" "$work/ca-dir/"
openssl rehash "$work/ca-dir"

for name in "${names[@]}"; do
    chmod 644 "$work/$name.pem"
    mv -f "$work/$name.key" "$work/$name.pem" "$outdir/"
done
chmod 755 "$work/ca-dir"
chmod 644 "$work/ca-dir/ca.pem"
rm -rf "$outdir/ca-dir"
mv "$work/ca-dir" "$outdir/"
