# nlohmann-json is header-only: Debian's headers and CMake package, copied under the cache prefix
# so that the cross build finds them inside its find root.
PACKAGE=nlohmann-json3-dev
SRC=/usr
DEPS=()
FLAGS=()

recipe_build() { # triplet prefix work
    local prefix=$2
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -a /usr/include/nlohmann "$prefix/include/"
    cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    printf '#include <nlohmann/json.hpp>\nint main() { return nlohmann::json::parse("[1]")[0] == 1 ? 0 : 1; }\n' \
        >"$work/smoke.cpp"
    "$t-g++" -std=c++17 -o "$work/smoke.exe" "$work/smoke.cpp" -I"$prefix/include" -static
    kw_wine "$work/smoke.exe"
}
