# libcurl, static, OpenSSL as the TLS backend. HTTP(S) and FILE, which is built so that a redirect
# to file: fails as on Linux, refused by the protocol rule rather than unknown.
SOURCE=curl
DEPS=(openssl)
FLAGS=(--disable-shared --enable-static --disable-docs --disable-manual --disable-ldap --disable-ldaps
    --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap
    --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-ftp
    --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl
    --without-nghttp2 --without-librtmp --without-libssh2 --without-schannel --without-ca-bundle
    --without-ca-path)

recipe_build() { # triplet prefix work
    local t=$1 prefix=$2 work=$3 ssl=${DEP_PREFIX[openssl]}
    cp -a "$SRC" "$work/src"
    cd "$work/src"
    # Debian's last two patches turn the source into its gnutls and nss flavours.
    patch -R -p1 -s <debian/patches/99_nss.patch
    patch -R -p1 -s <debian/patches/90_gnutls.patch
    kw_time autoreconf autoreconf -fi
    kw_time configure ./configure --host="$t" --prefix="$prefix" "${FLAGS[@]}" --with-openssl="$ssl" \
        PKG_CONFIG="pkg-config --static" PKG_CONFIG_LIBDIR="$ssl/lib/pkgconfig"
    kw_time build make -j"$KW_JOBS" -C lib
    kw_time install sh -c 'make -C lib install && make -C include install && make install-pkgconfigDATA'
    # libcurl.pc lists -lssl -lcrypto but not where they are: name OpenSSL's own .pc files instead.
    sed -i 's/^Libs.private:/Requires.private: libssl libcrypto\nLibs.private:/' \
        "$prefix/lib/pkgconfig/libcurl.pc"
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cat >"$work/smoke.c" <<'C'
#include <curl/curl.h>
#include <stdio.h>
int main(void) {
    const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
    printf("%s %s\n", v->version, v->ssl_version);
    return 0;
}
C
    "$t-gcc" -o "$work/smoke.exe" "$work/smoke.c" -static \
        $(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:${DEP_PREFIX[openssl]}/lib/pkgconfig \
            pkg-config --static --cflags --libs libcurl)
    [ "$(kw_wine "$work/smoke.exe" | tr -d '\r')" = "$VERSION OpenSSL/${DEP_VERSION[openssl]}" ]
}
