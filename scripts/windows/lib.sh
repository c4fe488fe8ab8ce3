# Cache keys and the build driver for the recipes in this folder; sourced by deps.sh and prefixes.sh.
KW_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KW_ROOT=$(cd "$KW_HERE/../.." && pwd)
. "$KW_HERE/common.sh"
. "$KW_HERE/versions.sh"
KW_LIBS=(openssl curl libxml2 qt gtest json httplib)
declare -A DEP_PREFIX

# <name>-<upstream version>-<hash>, computed without building anything.
kw_key() {
    local lib=$1
    (
        . "$KW_HERE/$lib.sh"
        local deps=() d ver=${DEB#*:}
        for d in "${DEPS[@]}"; do deps+=("$(kw_key "$d")"); done
        ver=${ver%%[-+~]*}
        {
            echo "$DEB"
            cat "$KW_HERE/$lib.sh"
            [ -z "${KEY_FILES+x}" ] || cat "${KEY_FILES[@]}"
            printf '%s\n' "${deps[@]}"
            kw_toolchain_id
        } | sha256sum | cut -c1-12 | sed "s/^/$lib-$ver-/"
    )
}

kw_prefix() { echo "$KW_CACHE/$(kw_key "$1")/$2"; }

# Appends "<lib> <triplet> <step> <seconds>" to the timing log around a command.
kw_time() {
    local step=$1 start rc=0
    shift
    start=$(kw_now)
    "$@" || rc=$?
    echo "$KW_LIB $KW_TRIPLET $step $(($(kw_now) - start))" >>"$KW_CACHE/logs/times.txt"
    return $rc
}

# Builds the named libraries for one triplet in order, skipping the cached ones.
kw_build_chain() {
    local t=$1 lib
    shift
    for lib in "$@"; do kw_build_one "$lib" "$t" || return 1; done
}

kw_build_one() {
    local lib=$1 t=$2 key prefix log
    key=$(kw_key "$lib")
    prefix=$KW_CACHE/$key/$t
    [ -f "$prefix/.kelmora-done" ] && return 0
    log=$KW_CACHE/logs/$key-$t.log
    kw_log "building $key for $t (log: $log)"
    # A process of its own, so that errexit holds inside the recipe.
    if ! "$KW_HERE/build-one.sh" "$lib" "$t" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        kw_log "FAILED: $key for $t"
        return 1
    fi
    kw_log "done $key for $t"
}
