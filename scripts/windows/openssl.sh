# OpenSSL, static, for libcurl's TLS.
SOURCE=openssl
DEPS=()
FLAGS=(no-shared no-tests no-module)
# perlasm's 32-bit output uses ELF relocations that MinGW's assembler rejects.
FLAGS_I686=(no-asm)

recipe_build() { # triplet prefix work
    local t=$1 prefix=$2 work=$3 target=mingw64 extra=()
    [ "$t" = i686-w64-mingw32 ] && target=mingw extra=("${FLAGS_I686[@]}")
    cd "$work"
    kw_time configure perl "$SRC/Configure" "$target" "${FLAGS[@]}" "${extra[@]}" \
        --cross-compile-prefix="$t-" --prefix="$prefix" --libdir=lib
    kw_time build make -j"$KW_JOBS" build_libs
    kw_time install make install_dev
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cat >"$work/smoke.c" <<'C'
#include <openssl/evp.h>
#include <stdio.h>
int main(void) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest("abc", 3, md, &n, EVP_sha256(), NULL)) return 1;
    for (unsigned int i = 0; i < n; ++i) printf("%02x", md[i]);
    printf("\n");
    return 0;
}
C
    "$t-gcc" -o "$work/smoke.exe" "$work/smoke.c" -I"$prefix/include" -static \
        $(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --static --libs libcrypto)
    [ "$(kw_wine "$work/smoke.exe" | tr -d '\r')" = \
        ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad ]
}
