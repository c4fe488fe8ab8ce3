// The collection of the three list pages from the loopback sample site: through the site library
// (fetch, checks, parse, reading), beside libcurl alone fetching the same pages with the same
// request header and TLS checks, and then libxml2's parse of each page with the site library's
// options: the floor that the collection is measured against. A third run fetches without the
// parse. Each makes a fresh handle, so a fresh connection and TLS handshake, per page.

#include "sample_content.h"
#include "site/client.h"
#include "site/net/http.h"
#include "site/reading/document.h"
#include "site/reading/parse_options.h"
#include "test_client.h"
#include "test_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/HTMLparser.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

testsite::Server &server() {
    static testsite::Server instance(testsite::cert_path("localhost.pem"),
                                     testsite::cert_path("localhost.key"));
    static const bool served = (testsite::serve_sample_site(instance), true);
    (void)served;
    return instance;
}

std::int64_t list_pages_bytes() {
    std::int64_t bytes = 0;
    for (int page = 0; page < sample::page_count; ++page)
        bytes += static_cast<std::int64_t>(sample::list_page_html(page).size());
    return bytes;
}

site::Client client() {
    return testsite::test_client(server());
}

// The addresses that the site library's collection requests, in its order, for the bare runs.
std::vector<std::string> collection_addresses() {
    server().clear_requests();
    client().collect_numbers([](std::vector<site::Listing>) {});
    std::vector<std::string> addresses;
    for (const testsite::LoggedRequest &request : server().requests())
        addresses.push_back(server().address() + request.target);
    server().clear_requests();
    return addresses;
}

void BM_CollectSite(benchmark::State &state) {
    const site::Client site = client();
    for (auto _ : state) {
        std::size_t listings = 0;
        site.collect_numbers(
            [&listings](std::vector<site::Listing> page) { listings += page.size(); });
        if (listings != sample::listings().size()) {
            state.SkipWithError("the site did not give all its listings");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * list_pages_bytes());
}

struct EasyCleanup {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

std::size_t keep(char *data, std::size_t size, std::size_t count, void *user) {
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// One GET with libcurl alone; the body, or nothing when the transfer fails.
std::optional<std::string> bare_get(const std::string &url, const curl_slist *headers,
                                    const std::string &ca_file) {
    const std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        return std::nullopt;
    return body;
}

// The parse that site::Document makes, with its options; whether it found an element.
bool parse_alone(const std::string &body) {
    xmlDoc *doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                                 site::html_parse_options);
    const bool parsed = doc && xmlDocGetRootElement(doc);
    xmlFreeDoc(doc);
    return parsed;
}

void bare_collection(benchmark::State &state, bool parse) {
    std::vector<std::string> addresses;
    try {
        addresses = collection_addresses();
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    const std::string ca_file = testsite::trusting_test_ca().ca_file;
    // The same request headers as the site library sends.
    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto &[name, value] : site::default_headers())
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    const std::int64_t expected = list_pages_bytes();
    for (auto _ : state) {
        std::int64_t bytes = 0;
        for (const std::string &address : addresses) {
            const std::optional<std::string> body = bare_get(address, headers.get(), ca_file);
            if (body && (!parse || parse_alone(*body)))
                bytes += static_cast<std::int64_t>(body->size());
        }
        if (bytes != expected) {
            state.SkipWithError("libcurl did not get all the pages");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * expected);
}

void BM_CollectBareCurl(benchmark::State &state) {
    bare_collection(state, false);
}

void BM_CollectBareCurlAndParser(benchmark::State &state) {
    bare_collection(state, true);
}

} // namespace

BENCHMARK(BM_CollectSite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectBareCurlAndParser)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
