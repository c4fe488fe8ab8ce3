// The reference for Kelmora's start-up: a bare Qt program that shows one empty QWidget. Built a
// second time linked with the libraries that Kelmora's site library links, unused, to show what
// loading them costs.

#include <QApplication>
#include <QWidget>

#ifdef KELMORA_BENCH_LINK_SITE_LIBRARIES
#include <curl/curl.h>
#include <libxml/xmlversion.h>
#endif

int main(int argc, char *argv[]) {
#ifdef KELMORA_BENCH_LINK_SITE_LIBRARIES
    // Never true; it keeps both libraries needed whatever the linker drops.
    if (argc < 0) {
        curl_version();
        xmlCheckVersion(LIBXML_VERSION);
    }
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    return app.exec();
}
