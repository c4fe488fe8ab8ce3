// Kelmora's own work on a page, with no network: parsing and reading its lists, and decoding;
// beside libxml2's HTML tree parser alone on the same pages.

#include "bench_pages.h"
#include "parse_work.h"
#include "sample_content.h"
#include "site/charset.h"
#include "site/document.h"
#include "site/pages.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>
#include <string_view>

namespace {

using parsework::utf8_type;

// Kelmora's parse and reading of a page, as a site's page is read.
void read_page(benchmark::State &state, parsework::Page page) {
    const std::string body = parsework::body(page);
    const std::size_t expected = parsework::entries(page);
    for (auto _ : state) {
        if (parsework::read(page, body) != expected) {
            state.SkipWithError("the page did not give all its entries");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    state.counters[page == parsework::Page::MessagePage25 ? "messages" : "listings"] =
        static_cast<double>(expected);
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

// libxml2's tree parser alone on the same page, with Document's options.
void parser_alone(benchmark::State &state, parsework::Page page) {
    const std::string body = parsework::body(page);
    for (auto _ : state) {
        if (!parsework::parse_alone(body)) {
            state.SkipWithError("libxml2 did not parse the page");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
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

void BM_ListPage10(benchmark::State &state) {
    read_page(state, parsework::Page::ListPage10);
}
void BM_ListPageAtTheCap(benchmark::State &state) {
    read_page(state, parsework::Page::ListPageAtTheCap);
}
void BM_MessagePage25(benchmark::State &state) {
    read_page(state, parsework::Page::MessagePage25);
}
void BM_ParserAlone_ListPage10(benchmark::State &state) {
    parser_alone(state, parsework::Page::ListPage10);
}
void BM_ParserAlone_ListPageAtTheCap(benchmark::State &state) {
    parser_alone(state, parsework::Page::ListPageAtTheCap);
}
void BM_ParserAlone_MessagePage25(benchmark::State &state) {
    parser_alone(state, parsework::Page::MessagePage25);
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
    parse_now(state, parsework::body(parsework::Page::MessagePage25));
}
void BM_ParseBefore_MessagePage25(benchmark::State &state) {
    parse_before(state, parsework::body(parsework::Page::MessagePage25));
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
