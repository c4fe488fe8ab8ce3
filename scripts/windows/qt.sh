# Qt 5 qtbase, static, for the window and its tests (Core, Gui, Widgets, Test; windows and offscreen
# platforms). Installed at the cache path itself: qmake and moc are not relocatable.
SOURCE=qtbase-opensource-src
DEPS=()
FLAGS=(-opensource -confirm-license -static -static-runtime -release -no-opengl -no-dbus -no-icu
    -no-feature-sql -no-feature-network -no-feature-tabletevent -qt-zlib -qt-libpng -qt-libjpeg
    -qt-freetype -qt-harfbuzz -qt-pcre -nomake examples -nomake tests -silent)

recipe_build() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    cd "$work"
    kw_time configure "$SRC/configure" -prefix "$prefix" -xplatform win32-g++ \
        -device-option CROSS_COMPILE="$t-" "${FLAGS[@]}"
    kw_time build make -j"$KW_JOBS"
    kw_time install make install
}

recipe_smoke() { # triplet prefix work
    local t=$1 prefix=$2 work=$3
    mkdir -p "$work/smoke"
    cat >"$work/smoke/smoke.cpp" <<'CPP'
#include <QCoreApplication>
#include <QTextStream>
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QStringLiteral("Qt %1").arg(QLatin1String(qVersion())) << '\n';
    return 0;
}
CPP
    printf 'QT = core\nCONFIG += console\nSOURCES = smoke.cpp\n' >"$work/smoke/smoke.pro"
    (cd "$work/smoke" && "$prefix/bin/qmake" smoke.pro && make -s >/dev/null)
    [ "$(kw_wine "$work/smoke/release/smoke.exe" | tr -d '\r')" = "Qt $VERSION" ]
}
