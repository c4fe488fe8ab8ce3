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
#include "site/net/http.h"
#include "site/reading/pages.h"
#include "site/text/markup_limits.h"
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

std::string repeated_up_to(const std::string &unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

std::string repeated(const std::string &unit) {
    return repeated_up_to(unit, page_bytes - 1);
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

std::string tag_of(std::size_t attributes, const char *name) {
    std::string tag = std::string("<") + name;
    for (std::size_t i = 0; i < attributes; ++i)
        tag += " a" + std::to_string(i);
    return tag + ">";
}

// References to `count` distinct entity names, the cheapest names to make distinct.
std::string distinct_names(std::size_t count) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i)
        names += "&n" + std::to_string(i) + ";";
    return names;
}

const std::map<std::string, std::string (*)()> kinds{
    {"fields", longest_fields},
    // Tags of as many distinct attributes as a tag may hold.
    {"attributes",
     [] { return page(repeated(tag_of(site::max_attributes_per_tag, "i") + "</i>")); }},
    // As many distinct names as a page may hold, then tags whose names are looked up among them.
    {"names",
     [] {
         const std::string names = distinct_names(site::max_distinct_names - 16);
         return page(names + repeated("<p>").substr(names.size()));
     }},
    // Elements that libxml2 closes and opens again: its slowest linear paths.
    {"paragraphs", [] { return page(repeated("<p>")); }},
    {"list-items", [] { return page(repeated("<li>")); }},
    {"cells", [] { return page(repeated("<td>")); }},
    {"line-breaks", [] { return page(repeated("x<br>")); }},
    // An '&' that starts no reference: libxml2's slowest byte.
    {"ampersands", [] { return page(repeated("&")); }},
    // What the markup pass reads as text.
    {"comments", [] { return page(repeated("<!-- <p a b> -->")); }},
    {"scripts", [] { return page(repeated("<script>if (a<b) c = d;</script>")); }},
    // End tags of no open element, each of which libxml2 looks for among the elements open, as
    // many as a page may nest; and one text of 24 MiB, which 8 MiB of NUL bytes become.
    {"end-tags-deep",
     [] {
         const std::string open = repeated_up_to("<b>", 250 * 3);
         return page(open + repeated("</i>").substr(open.size()));
     }},
    {"nul-text", [] { return page("<p>" + std::string(page_bytes, '\0')); }},
    {"nul-before-listings", [] { return std::string(3'400'000, '\0') + longest_fields(); }},
    // Characters that XML cannot hold, for each of which libxml2 would format an error.
    {"controls", [] { return page("<p>" + std::string(page_bytes, '\x01')); }},
    {"noncharacters", [] { return page("<p>" + repeated("\xEF\xBF\xBF")); }},
    // Refused: one tag with a million attributes, 8 MiB of distinct names, and elements nested
    // deeper than libxml2 reads.
    {"attribute-bomb", [] { return page(tag_of(page_bytes / 8, "p")); }},
    {"name-bomb", [] { return page(distinct_names(page_bytes / 9)); }},
    {"nesting", [] { return page(repeated_up_to("<div>", 300 * 5) + longest_fields()); }},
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
