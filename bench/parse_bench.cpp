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
#include <string_view>

namespace {

constexpr const char *utf8_type = "text/html; charset=utf-8";

void list_page(benchmark::State &state, const std::string &body, int expected) {
    for (auto _ : state) {
        const std::vector<site::Listing> listings = site::read_listings(body, utf8_type);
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

// What site::Document did before it checked a page's markup: decoding, NUL bytes, libxml2.
// Its parse beside this one, on the same pages in the same run, is what the checks cost.
xmlDoc *parse_before_checks(std::string_view body) {
    const site::Charset charset = site::detect_charset(utf8_type, body);
    body.remove_prefix(site::bom_length(charset, body));
    std::string decoded;
    if (charset != site::Charset::Utf8 || !site::is_utf8(body)) {
        decoded = site::to_utf8(charset, body);
        body = decoded;
    }
    if (body.find('\0') != std::string_view::npos) {
        std::string without_nul;
        for (char c : body)
            without_nul += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
        decoded = without_nul;
        body = decoded;
    }
    return htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                          site::html_parse_options);
}

void parse_before(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        xmlDoc *doc = parse_before_checks(body);
        if (!doc) {
            state.SkipWithError("libxml2 did not parse the page");
            break;
        }
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void parse_now(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        const site::Document page(body, utf8_type);
        benchmark::DoNotOptimize(&page);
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
        const std::vector<site::MessageEntry> entries = site::read_messages(body, utf8_type);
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

void BM_Parse_ListPage10(benchmark::State &state) {
    parse_now(state, sample::list_page_html(0));
}
void BM_ParseBefore_ListPage10(benchmark::State &state) {
    parse_before(state, sample::list_page_html(0));
}
void BM_Parse_ListPage1MiB(benchmark::State &state) {
    parse_now(state, page_1mib());
}
void BM_ParseBefore_ListPage1MiB(benchmark::State &state) {
    parse_before(state, page_1mib());
}
void BM_Parse_MessagePage25(benchmark::State &state) {
    parse_now(state, sample::message_page_html(message_number));
}
void BM_ParseBefore_MessagePage25(benchmark::State &state) {
    parse_before(state, sample::message_page_html(message_number));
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
BENCHMARK(BM_Parse_ListPage10);
BENCHMARK(BM_ParseBefore_ListPage10);
BENCHMARK(BM_Parse_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBefore_ListPage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_MessagePage25);
BENCHMARK(BM_ParseBefore_MessagePage25);

BENCHMARK_MAIN();
