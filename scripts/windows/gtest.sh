# GoogleTest from Debian's /usr/src/googletest, built with the project's toolchain file.
PACKAGE=googletest
SRC=/usr/src/googletest
DEPS=()
FLAGS=(-DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release)
KEY_FILES=("$KW_ROOT"/cmake/windows-toolchain.cmake "$KW_ROOT"/cmake/*-w64-mingw32.cmake)

recipe_build() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    kw_time configure cmake -S "$SRC" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$KW_ROOT/cmake/$t.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${FLAGS[@]}"
    kw_time build cmake --build "$work" -j"$KW_JOBS"
    kw_time install cmake --install "$work"
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cat >"$work/smoke.cpp" <<'CPP'
#include <gtest/gtest.h>
TEST(Smoke, Passes) { EXPECT_EQ(2 + 2, 4); }
TEST(Smoke, Fails) { EXPECT_EQ(2 + 2, 5); }
CPP
    "$t-g++" -std=c++17 -o "$work/smoke.exe" "$work/smoke.cpp" -I"$prefix/include" -static \
        -L"$prefix/lib" -lgtest_main -lgtest
    kw_wine "$work/smoke.exe" --gtest_filter=Smoke.Passes >/dev/null
    ! kw_wine "$work/smoke.exe" --gtest_filter=Smoke.Fails >/dev/null
}
