# Sourced by run.sh and screenshots.sh, with $root set to the repository.

# start_sample_site BUILD PORT NAME: makes the throw-away certificate authority in
# BUILD/sample-certs, starts BUILD's sample site on loopback PORT (0 for a free one) and waits
# until it listens; then sample_address is its address and sample_ca its CA file. The site stops
# when the calling script exits. NAME starts the error messages.
start_sample_site() {
    local build=$1 port=$2 name=$3
    local certs=$build/sample-certs
    "$root/tools/make-certs.sh" "$certs" >/dev/null
    sample_log=$(mktemp)
    "$build/tools/kelmora-sample-site" --port "$port" --cert "$certs/localhost.pem" \
        --key "$certs/localhost.key" 2>"$sample_log" &
    sample_pid=$!
    trap 'kill "$sample_pid" 2>/dev/null; wait "$sample_pid" 2>/dev/null; rm -f "$sample_log"' EXIT

    sample_address=
    for _ in $(seq 100); do
        sample_address=$(sed -n 's/^listening on \(https:[^ ]*\)$/\1/p' "$sample_log")
        [ -n "$sample_address" ] && break
        if ! kill -0 "$sample_pid" 2>/dev/null; then
            cat "$sample_log" >&2
            echo "$name: the sample site did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    [ -n "$sample_address" ] || { echo "$name: the sample site did not start in time" >&2; exit 1; }
    sample_ca=$certs/ca.pem
}
