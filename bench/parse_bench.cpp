// Kelmora's own work on a page, with no network: parsing plus the page queries, and decoding;
// beside libxml2's HTML parser alone on the same pages, the floor that the queries add to.

#include "bench_pages.h"
#include "sample_content.h"
#include "site/charset.h"
#include "site/document.h"
#include "site/pages.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>

namespace {

constexpr const char *utf8_type = "text/html; charset=utf-8";

void list_page(benchmark::State &state, const std::string &body, int expected) {
    for (auto _ : state) {
        const site::Document page(body, utf8_type);
        const std::vector<site::Listing> listings = site::read_listings(page);
        if (static_cast<int>(listings.size()) != expected) {
            state.SkipWithError("the page did not give all its listings");
            break;
        }
        benchmark::DoNotOptimize(listings.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    state.counters["listings"] = expected;
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

// The parse that site::Document makes, with its options, and nothing else.
void parser_alone(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        xmlDoc *doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        if (!doc) {
            state.SkipWithError("libxml2 did not parse the page");
            break;
        }
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void BM_ListPage10(benchmark::State &state) {
    list_page(state, sample::list_page_html(0), sample::listings_per_page);
}

void BM_ListPage1MiB(benchmark::State &state) {
    int count = 0;
    const std::string body = benchpages::list_page_of_size(1024 * 1024, count);
    list_page(state, body, count);
}

// The sample site's number with 25 messages.
const std::string message_number = "16530021987";

void BM_MessagePage25(benchmark::State &state) {
    const std::string &number = message_number;
    const std::string body = sample::message_page_html(number);
    const std::size_t expected = sample::messages_for(number).size();
    for (auto _ : state) {
        const site::Document page(body, utf8_type);
        const std::vector<site::MessageEntry> entries = site::read_messages(page);
        if (entries.size() != expected) {
            state.SkipWithError("the page did not give all its messages");
            break;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    state.counters["messages"] = static_cast<double>(expected);
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

void BM_ParserAlone_ListPage10(benchmark::State &state) {
    parser_alone(state, sample::list_page_html(0));
}

void BM_ParserAlone_ListPage1MiB(benchmark::State &state) {
    int count = 0;
    parser_alone(state, benchpages::list_page_of_size(1024 * 1024, count));
}

void BM_ParserAlone_MessagePage25(benchmark::State &state) {
    parser_alone(state, sample::message_page_html(message_number));
}

void BM_DecodeGbk1MiB(benchmark::State &state) {
    const std::string body = benchpages::gbk_message_page(1024 * 1024);
    for (auto _ : state) {
        const std::string charset = site::detect_charset("text/html", body);
        if (charset != "GB18030") {
            state.SkipWithError("the page's charset was not recognised");
            break;
        }
        const std::string text = site::to_utf8(charset, body);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

} // namespace

BENCHMARK(BM_ListPage10);
BENCHMARK(BM_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePage25);
BENCHMARK(BM_DecodeGbk1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserAlone_ListPage10);
BENCHMARK(BM_ParserAlone_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserAlone_MessagePage25);

BENCHMARK_MAIN();
