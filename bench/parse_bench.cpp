// Kelmora's own work on a page, with no network: parsing plus the page queries, and decoding;
// beside libxml2's HTML parser alone on the same pages, the floor that the queries add to.

#include "bench_pages.h"
#include "sample_content.h"
#include "site/charset.h"
#include "site/document.h"
#include "site/page_text.h"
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

// The first stage of site::Document alone: charset, decoding, the text made safe for libxml2
// and the markup checks.
void prepare(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        const site::PageText page = site::prepare_page_text(body, utf8_type);
        benchmark::DoNotOptimize(page.text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The second stage alone: libxml2's parse of the prepared text.
void parse_prepared(benchmark::State &state, const std::string &body) {
    const site::PageText page = site::prepare_page_text(body, utf8_type);
    for (auto _ : state) {
        const site::Document document(page);
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The parse that site::Document makes, with its options, and nothing else.
void parser_alone(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        xmlDoc *doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                                     site::html_parse_options);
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

// The largest list page that Kelmora reads: as many listings as a page may hold.
void BM_ListPageAtTheCap(benchmark::State &state) {
    const int count = static_cast<int>(site::max_listings_per_page);
    list_page(state, benchpages::list_page_html(count), count);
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

void BM_ParserAlone_ListPageAtTheCap(benchmark::State &state) {
    parser_alone(state, benchpages::list_page_html(static_cast<int>(site::max_listings_per_page)));
}

const std::string &page_1mib() {
    static const std::string page = [] {
        int count = 0;
        return benchpages::list_page_of_size(1024 * 1024, count);
    }();
    return page;
}

void BM_Prepare_ListPage10(benchmark::State &state) {
    prepare(state, sample::list_page_html(0));
}
void BM_ParsePrepared_ListPage10(benchmark::State &state) {
    parse_prepared(state, sample::list_page_html(0));
}
void BM_Prepare_ListPage1MiB(benchmark::State &state) {
    prepare(state, page_1mib());
}
void BM_ParsePrepared_ListPage1MiB(benchmark::State &state) {
    parse_prepared(state, page_1mib());
}
void BM_Prepare_MessagePage25(benchmark::State &state) {
    prepare(state, sample::message_page_html(message_number));
}
void BM_ParsePrepared_MessagePage25(benchmark::State &state) {
    parse_prepared(state, sample::message_page_html(message_number));
}

void BM_ParserAlone_MessagePage25(benchmark::State &state) {
    parser_alone(state, sample::message_page_html(message_number));
}

void BM_DecodeGbk1MiB(benchmark::State &state) {
    const std::string body = benchpages::gbk_message_page(1024 * 1024);
    for (auto _ : state) {
        const site::Charset charset = site::detect_charset("text/html", body);
        if (charset != site::Charset::Gbk) {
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
BENCHMARK(BM_ListPageAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePage25);
BENCHMARK(BM_DecodeGbk1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserAlone_ListPage10);
BENCHMARK(BM_ParserAlone_ListPageAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserAlone_MessagePage25);
BENCHMARK(BM_Prepare_ListPage10);
BENCHMARK(BM_ParsePrepared_ListPage10);
BENCHMARK(BM_Prepare_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePrepared_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare_MessagePage25);
BENCHMARK(BM_ParsePrepared_MessagePage25);

BENCHMARK_MAIN();
