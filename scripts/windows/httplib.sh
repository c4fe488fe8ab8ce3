# cpp-httplib, header-only, for the test servers inside the Windows test programs. Debian ships it
# as a Linux library; the upstream header from its source package serves MinGW as it is.
SOURCE=cpp-httplib
DEPS=(openssl)
FLAGS=(-DCPPHTTPLIB_OPENSSL_SUPPORT)

recipe_build() { # triplet prefix work
    local prefix=$2 ssl=${DEP_PREFIX[openssl]}
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$SRC/httplib.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header-only)
Version: $VERSION
Cflags: -I\${prefix}/include -I$ssl/include ${FLAGS[*]}
Libs: -L$ssl/lib -lssl -lcrypto -lws2_32 -lcrypt32 -lgdi32
PC
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cat >"$work/smoke.cpp" <<'CPP'
#include <httplib.h>
#include <iostream>
int main() {
    httplib::Server server;
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("pong", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/");
    std::cout << (res ? res->body : "no answer") << std::endl;
    server.stop();
    thread.join();
}
CPP
    "$t-g++" -std=c++17 -o "$work/smoke.exe" "$work/smoke.cpp" -static \
        $(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --cflags --libs cpp-httplib)
    [ "$(kw_wine "$work/smoke.exe" | tr -d '\r')" = pong ]
}
