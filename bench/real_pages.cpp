// Real HTML files read as pages, for measuring by hand which ones Kelmora refuses and how long
// the others take:
//
//   find / -xdev \( -path /proc -o -path /work \) -prune -o -name '*.htm*' -size +200k -print |
//       kelmora-bench-real-pages
//
// reads the file names from stdin and prints, for each file, its size, the time of the page's
// preparation and parse, and why it was refused, if it was; then how many were refused. A
// refused page is still parsed by libxml2 alone, as UTF-8, so that its time shows what the
// checks spared. Files above the 8 MiB that a page is read up to are counted and skipped.

#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/parse_options.h"
#include "site/text/page_text.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// libxml2's parse of `text`, with the options of site::Document and nothing before it.
double unchecked_parse_seconds(const std::string &text) {
    const auto start = Clock::now();
    xmlDoc *doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                 site::html_parse_options);
    const double seconds = seconds_since(start);
    xmlFreeDoc(doc);
    return seconds;
}

} // namespace

int main() {
    constexpr std::size_t most_bytes = 8 * 1024 * 1024;
    int read = 0;
    int refused = 0;
    int too_large = 0;
    double slowest = 0;
    for (std::string path; std::getline(std::cin, path);) {
        std::ifstream file(path, std::ios::binary);
        const std::string body{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        if (!file && !file.eof())
            continue;
        if (body.size() > most_bytes) {
            ++too_large;
            continue;
        }
        ++read;
        const auto start = Clock::now();
        try {
            const site::Document page(site::prepare_page_text(body, "text/html"));
            const double seconds = seconds_since(start);
            slowest = std::max(slowest, seconds);
            std::printf("%9zu  %.3f s  read     %s\n", body.size(), seconds, path.c_str());
        } catch (const site::Error &error) {
            ++refused;
            std::printf("%9zu  %.3f s  refused  %s: %s\n", body.size(),
                        unchecked_parse_seconds(body), path.c_str(), error.what());
        }
    }
    std::printf("%d files of at most 8 MiB, %d refused, the slowest read in %.3f s; "
                "%d files above 8 MiB skipped\n",
                read, refused, slowest, too_large);
    return 0;
}
