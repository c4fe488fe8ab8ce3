// The window's collection end to end, offscreen: get_mobile() fetches the three list pages from a
// loopback HTTPS server and fills the table, then the event loop lays out and paints the result.

#include "bench_pages.h"
#include "phonenumberwindow.h"
#include "sample_content.h"
#include "site/client.h"
#include "site/net/http.h"
#include "test_client.h"
#include "test_server.h"

#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <streambuf>

namespace {

// A site whose three list pages hold `per_page` listings each; the sample site for 10.
std::unique_ptr<testsite::Server> site_with(int per_page) {
    auto server = std::make_unique<testsite::Server>(testsite::cert_path("localhost.pem"),
                                                     testsite::cert_path("localhost.key"));
    if (per_page == 10) {
        testsite::serve_sample_site(*server);
        return server;
    }
    for (int page = 0; page < sample::page_count; ++page) {
        testsite::Reply reply;
        reply.body = benchpages::list_page_html(per_page, page * per_page);
        server->set("/dl/" + std::to_string(page) + ".html", std::move(reply));
    }
    return server;
}

// The window reports each row on standard output; the benchmark's own report goes there too.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize count) override { return count; }
};

void BM_WindowCollect(benchmark::State &state) {
    const int per_page = static_cast<int>(state.range(0));
    const int rows = per_page * sample::page_count;
    const std::unique_ptr<testsite::Server> server = site_with(per_page);
    site::Client client = testsite::test_client(*server);
    try {
        // A failed collection would open a modal box and wait for a click that never comes.
        client.list_page(0);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }

    PhoneNumberWindow window(std::move(client));
    window.show();
    QApplication::processEvents();
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));

    Discard discard;
    std::streambuf *const console = std::cout.rdbuf(&discard);
    for (auto _ : state) {
        window.get_mobile();
        // What the event loop does next: lay out and paint, and delete the replaced rows' buttons.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (table->rowCount() != rows) {
            state.SkipWithError("the table did not get every listing");
            break;
        }
    }
    std::cout.rdbuf(console);

    state.counters["rows"] = rows;
    state.counters["per_row"] = benchmark::Counter(
        rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_WindowCollect)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
