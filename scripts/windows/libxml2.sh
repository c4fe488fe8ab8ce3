# libxml2, static, without iconv: Kelmora always hands it UTF-8.
SOURCE=libxml2
DEPS=()
FLAGS=(--disable-shared --enable-static --without-iconv --without-icu --without-python --without-lzma
    --without-zlib --without-http --without-ftp --without-catalog --without-debug --without-modules)

recipe_build() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cp -a "$SRC" "$work/src"
    cd "$work/src"
    kw_time autoreconf autoreconf -fi
    kw_time configure ./configure --host="$t" --prefix="$prefix" "${FLAGS[@]}"
    kw_time build make -j"$KW_JOBS" libxml2.la
    kw_time install sh -c 'make install-libLTLIBRARIES install-pkgconfigDATA && make -C include install'
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cat >"$work/smoke.c" <<'C'
#include <libxml/HTMLparser.h>
#include <stdio.h>
int main(void) {
    static const char page[] = "<html><body><p>\xe4\xb8\xad</p></body></html>";
    htmlDocPtr doc = htmlReadMemory(page, sizeof page - 1, NULL, "UTF-8", HTML_PARSE_NOERROR);
    if (!doc) return 1;
    xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    printf("%s\n", (const char *)text);
    xmlFree(text);
    xmlFreeDoc(doc);
    return 0;
}
C
    "$t-gcc" -o "$work/smoke.exe" "$work/smoke.c" -static \
        $(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --static --cflags --libs libxml-2.0) \
        -DLIBXML_STATIC
    [ "$(kw_wine "$work/smoke.exe" | tr -d '\r')" = "$(printf '\xe4\xb8\xad')" ]
}
