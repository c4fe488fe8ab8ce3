// Kelmora's own work on a page, with no network: parsing and reading its lists, and decoding;
// beside libxml2's HTML tree parser alone on the same pages.

#include "bench_pages.h"
#include "parse_work.h"
#include "sample_content.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"
#include "site/text/charset.h"
#include "site/text/page_text.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>

namespace {

using parsework::utf8_type;

// Kelmora's parse and reading of a page, as a site's page is read, by the built-in profile or
// another.
void read_page(benchmark::State &state, parsework::Page page,
               const site::Profile &profile = site::builtin_profile()) {
    // Made once before the loop, since the clock runs only inside `for (auto _ : state)`: the cost
    // of building the page stays out of the result.
    const std::string body = parsework::body(page);
    const std::size_t expected = parsework::entries(page);
    for (auto _ : state) {
        // Comparing the count keeps the result in use, so the compiler can't drop the read, and it
        // turns a partial reading into an error rather than a fast time.
        if (parsework::read(page, body, profile) != expected) {
            // SkipWithError marks the run but doesn't leave the loop, hence the break. The run's
            // JSON then carries error_message, at which the report stops.
            state.SkipWithError("the page did not give all its entries");
            break;
        }
    }
    // The total over all iterations, from which the library derives bytes_per_second: 200
    // iterations of a 50,000-byte page count as 10,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    // The report reads the "listings" counter of BM_ListPageAtTheCap by this name for the text of
    // its row.
    state.counters[page == parsework::Page::MessagePage25 ? "messages" : "listings"] =
        static_cast<double>(expected);
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

// libxml2's tree parser alone on the same page, with Document's options.
void parser_alone(benchmark::State &state, parsework::Page page) {
    const std::string body = parsework::body(page);
    for (auto _ : state) {
        // Each iteration builds and frees a tree, so both are in the reference time.
        if (!parsework::parse_alone(body)) {
            state.SkipWithError("libxml2 did not parse the page");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The first stage of site::Document alone: charset, decoding, the text made safe for libxml2
// and the markup checks.
void prepare(benchmark::State &state, const std::string &body) {
    for (auto _ : state) {
        const site::PageText page = site::prepare_page_text(body, utf8_type);
        // Without this the prepared text would have no reader, and the optimiser could remove work
        // whose result is unused.
        benchmark::DoNotOptimize(page.text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The second stage alone: libxml2's parse of the prepared text.
void parse_prepared(benchmark::State &state, const std::string &body) {
    // Prepared outside the loop, so the first stage isn't timed; each iteration parses this same
    // page again.
    const site::PageText page = site::prepare_page_text(body, utf8_type);
    for (auto _ : state) {
        // Made and destroyed within the iteration, so the time includes the document's destructor.
        const site::Document document(page);
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The report finds its results by these function names, so a renamed benchmark must be renamed
// there too.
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

// Built on the first call and then shared by the two 1 MiB benchmarks, which therefore measure the
// same bytes. Both call it before their timed loop starts. The count that the builder takes by
// argument isn't needed here.
const std::string &page_1mib() {
    static const std::string page = [] {
        int count = 0;
        return benchpages::list_page_of_size(1024 * 1024, count);
    }();
    return page;
}

void BM_Prepare_ListPage10(benchmark::State &state) {
    // The temporary string lives until prepare() returns, so the reference stays valid through the
    // whole loop.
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
    prepare(state, parsework::body(parsework::Page::MessagePage25));
}
void BM_ParsePrepared_MessagePage25(benchmark::State &state) {
    parse_prepared(state, parsework::body(parsework::Page::MessagePage25));
}

void BM_DecodeGbk1MiB(benchmark::State &state) {
    const std::string body = benchpages::gbk_message_page(1024 * 1024);
    for (auto _ : state) {
        // The content type names no charset, so the answer has to come from the body. Detection is
        // part of the timed work, together with the conversion below.
        const site::Charset charset = site::detect_charset("text/html", body);
        if (charset != site::Charset::Gbk) {
            state.SkipWithError("the page's charset was not recognised");
            break;
        }
        // Reached only for a page recognised as GBK; another answer would time a different
        // conversion under this benchmark's name.
        const std::string text = site::to_utf8(charset, body);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
    state.counters["page_bytes"] = static_cast<double>(body.size());
}

} // namespace

// The same pages read through a site profile's expressions, on libxml2's tree.
void BM_ListPage10_Profile(benchmark::State &state) {
    // The profile is built once, as the call's argument, and outlives the loop; wrapping its
    // expressions isn't timed.
    read_page(state, parsework::Page::ListPage10, parsework::builtin_on_tree());
}
void BM_ListPageAtTheCap_Profile(benchmark::State &state) {
    read_page(state, parsework::Page::ListPageAtTheCap, parsework::builtin_on_tree());
}
void BM_MessagePage25_Profile(benchmark::State &state) {
    read_page(state, parsework::Page::MessagePage25, parsework::builtin_on_tree());
}

// Times are given in nanoseconds unless Unit() says otherwise. The unit is written to the JSON
// beside each time and the report converts by it, so changing one here alters only how the figures
// are displayed.
BENCHMARK(BM_ListPage10);
BENCHMARK(BM_ListPageAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePage25);
BENCHMARK(BM_ListPage10_Profile);
BENCHMARK(BM_ListPageAtTheCap_Profile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePage25_Profile);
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
