// The worst list pages of at most 8 MiB that Kelmora still reads or must refuse, served as all
// three list pages from a loopback HTTPS server, for measuring time and peak memory by hand:
//
//   kelmora-bench-worst window KIND   the window's collection, offscreen; prints its time
//   kelmora-bench-worst serve KIND    serves the pages and prints the site address, until stdin
//                                     ends; run kelmora-cli numbers against it
//
// with /usr/bin/time -v for the peak resident set. KIND is one of the names below.

#include "phonenumberwindow.h"
#include "site/client.h"
#include "site/http.h"
#include "site/markup_limits.h"
#include "site/pages.h"
#include "test_client.h"
#include "test_server.h"

#include <QApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>

namespace {

constexpr std::size_t page_bytes = 8 * 1024 * 1024 - 1024; // room for the page's frame

std::string page(const std::string &content) {
    return "<!DOCTYPE html><html><head><title>x</title></head><body>" + content + "</body></html>";
}

std::string repeated(const std::string &unit) {
    std::string out;
    out.reserve(page_bytes + unit.size());
    while (out.size() + unit.size() < page_bytes)
        out += unit;
    return out;
}

// `unit`, holding `tokens` tags, attributes and references, as often as a page may hold it, each
// time followed by text so that the page is 8 MiB.
std::string at_the_limit(const std::string &unit, std::size_t tokens) {
    const std::size_t count = (site::max_tokens - 16) / tokens;
    const std::string text(page_bytes / count > unit.size() ? page_bytes / count - unit.size() : 0,
                           'x');
    std::string out;
    out.reserve(page_bytes + unit.size());
    for (std::size_t i = 0; i < count; ++i)
        out += unit + text;
    return out;
}

// As many listings as a page may hold, each text as long as a listing may hold.
std::string longest_fields() {
    const std::string text(site::max_field_bytes, '8');
    std::string cards;
    for (std::size_t i = 0; i < site::max_listings_per_page; ++i)
        cards += "<div class=\"layui-card-header\"><span>" + text +
                 "</span></div><div class=\"layui-card-body layuiadmin-card-list\"><p id=\"" +
                 text + "\"><a href=\"" + text + "\"></a></p></div><img class=\"guoqi\" title=\"" +
                 text + "\">";
    return page(cards);
}

// Tags with as many distinct attributes as a tag may hold.
std::string most_attributes() {
    std::string tag = "<i";
    for (std::size_t i = 0; i < site::max_attributes_per_tag; ++i)
        tag += " a" + std::to_string(i);
    return page(at_the_limit(tag + "></i>", site::max_attributes_per_tag + 2));
}

// As many references as a page may hold, each to a distinct entity name: the most names that
// libxml2's dictionary can be given.
std::string most_names() {
    std::string names;
    for (std::size_t i = 0; i + 16 < site::max_tokens; ++i)
        names += "&n" + std::to_string(i) + ";";
    return page(names);
}

const std::map<std::string, std::string (*)()> kinds{
    {"fields", longest_fields},
    {"attributes", most_attributes},
    {"names", most_names},
    // Elements that libxml2 closes and opens again: its slowest linear paths.
    {"paragraphs", [] { return page(at_the_limit("<p>", 1)); }},
    {"list-items", [] { return page(at_the_limit("<li>", 1)); }},
    {"cells", [] { return page(at_the_limit("<td>", 1)); }},
    {"line-breaks", [] { return page(at_the_limit("x<br>", 1)); }},
    // Refused: 8 MiB of "<p>", and one tag with a million attributes.
    {"paragraph-flood", [] { return page(repeated("<p>")); }},
    {"attribute-bomb",
     [] {
         std::string tag = "<p";
         for (int i = 0; tag.size() < page_bytes; ++i)
             tag += " a" + std::to_string(i);
         return page(tag + ">");
     }},
};

class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize count) override { return count; }
};

} // namespace

int main(int argc, char **argv) {
    const auto kind = argc == 3 ? kinds.find(argv[2]) : kinds.end();
    const std::string mode = argc == 3 ? argv[1] : "";
    if (kind == kinds.end() || (mode != "window" && mode != "serve")) {
        std::cerr << "usage: kelmora-bench-worst window|serve KIND; KIND is one of:";
        for (const auto &[name, make] : kinds)
            std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"));
    const std::string body = kind->second();
    for (int n = 0; n < 3; ++n)
        server.set("/dl/" + std::to_string(n) + ".html", testsite::Reply{200, body});
    std::fprintf(stderr, "%s: %zu bytes a page\n", kind->first.c_str(), body.size());

    if (mode == "serve") {
        std::printf("KELMORA_SITE=%s SSL_CERT_FILE=%s\n", server.address().c_str(),
                    testsite::cert_path("ca.pem").c_str());
        std::fflush(stdout);
        for (std::string line; std::getline(std::cin, line);) {
        }
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PhoneNumberWindow window(testsite::test_client(server));
    window.show();
    QApplication::processEvents();
    // A refused page opens the failure box: close it as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(10);

    Discard discard;
    std::streambuf *const console = std::cout.rdbuf(&discard);
    const auto start = std::chrono::steady_clock::now();
    window.get_mobile();
    QApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.rdbuf(console);
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    std::printf("%s: collection of 3 pages %.2f s, %d rows\n", kind->first.c_str(), seconds,
                table->rowCount());
    return 0;
}
