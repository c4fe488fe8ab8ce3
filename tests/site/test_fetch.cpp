/*
 * Runs the site client against a local HTTPS server and checks both ends: what the client returns
 * or throws, and which requests the server logged. A test first gives the server its pages, then
 * makes a client for the server's address and calls it; failures come back as text through
 * error_of, so that the URL and the cause can be compared. An empty request log is evidence too:
 * it shows that a connection was given up before any HTTP was sent. Limits on time and size are
 * shrunk through RequestOptions to keep the tests quick. The certificate and number tables start
 * servers of their own, outside the shared fixture.
 */
#include "sample_content.h"
#include "site/base/error.h"
#include "site/client.h"
#include "site/net/http.h"
#include "site_error.h"
#include "test_client.h"
#include "test_files.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsite::trusting_test_ca;

// With the default status this is an ordinary successful page. The reply is returned by value, so
// a test can still add a delay before giving it to the server.
testsite::Reply page(std::string body, int status = 200) {
    testsite::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The targets are as sent, still percent-encoded, and in the order of the log, so one comparison
// checks which pages were requested, how often and in what order.
std::vector<std::string> targets(const testsite::Server &server) {
    std::vector<std::string> seen;
    for (const testsite::LoggedRequest &request : server.requests())
        seen.push_back(request.target);
    return seen;
}

// GoogleTest builds a new fixture for each test, so each starts with its own server and an empty
// request log, and may compare the whole log.
class Fetch : public testing::Test {
protected:
    // Without an argument the client accepts the test CA. A test that changes an option should
    // start from trusting_test_ca() too, or the handshake fails before the option matters.
    site::Client client(site::RequestOptions options = trusting_test_ca()) const {
        return site::Client(server.address(), site::default_headers(), std::move(options));
    }
    std::string url(const std::string &path) const { return server.address() + path; }

    // The certificate must be one that the test CA vouches for under the name in server.address(),
    // since client() checks both.
    testsite::Server server{testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key")};
};

TEST_F(Fetch, SendsTheUserAgentAndNoOtherHeaderOfOurOwn) {
    ASSERT_EQ(site::default_headers().size(), 1u);
    testsite::serve_sample_site(server);
    client().list_page(0);

    const std::vector<testsite::LoggedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/79.0.3945.88 Safari/537.36");
    // Host and Accept are libcurl's own.
    std::set<std::string> names;
    // The set drops repeats and sorts the names, so the comparison below depends neither on the
    // order of the headers nor on a header sent twice. One extra name fails the test.
    for (const auto &header : requests[0].headers)
        names.insert(header.first);
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Host", "User-Agent"}));
    // The port is part of Host because it is not the default one for HTTPS.
    EXPECT_EQ(requests[0].header("Host"), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
}

TEST_F(Fetch, ListPagesZeroAndTwoAtTheirPaths) {
    testsite::serve_sample_site(server);
    const site::Client site = client();
    // Page 1 is left out on purpose of the log check below: asking for page 2 must not fetch the
    // pages before it.
    for (int n : {0, 2}) {
        SCOPED_TRACE("list page " + std::to_string(n));
        const std::vector<site::Listing> listings = site.list_page(n);
        const std::vector<sample::Listing> expected = sample::listings_on_page(n);
        // This must be an ASSERT: the loop indexes both vectors by the length of the first, and
        // would read past the end of a shorter second one.
        ASSERT_EQ(listings.size(), expected.size());
        for (std::size_t i = 0; i < listings.size(); ++i)
            EXPECT_EQ(listings[i].number, expected[i].number);
    }
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/dl/0.html", "/dl/2.html"}));
}

TEST_F(Fetch, CollectionHandsOverListPagesZeroToTwoInOrder) {
    testsite::serve_sample_site(server);
    std::vector<std::vector<std::string>> pages;
    client().collect_numbers([&pages](std::vector<site::Listing> listings) {
        // The entry is added before the loop, so a call with no listings still counts as a page
        // and cannot shift the later ones.
        pages.emplace_back();
        for (const site::Listing &listing : listings)
            pages.back().push_back(listing.number);
    });
    ASSERT_EQ(pages.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        std::vector<std::string> expected;
        for (const sample::Listing &listing : sample::listings_on_page(n))
            expected.push_back(listing.number);
        EXPECT_EQ(pages[static_cast<std::size_t>(n)], expected) << "list page " << n;
    }
    EXPECT_EQ(targets(server),
              (std::vector<std::string>{"/dl/0.html", "/dl/1.html", "/dl/2.html"}));
}

TEST_F(Fetch, CollectionStopsAtTheFirstFailedPage) {
    server.set("/dl/0.html", page(sample::list_page_html(0)));
    // An empty body makes page 1 fail. Page 2 is good, so a collection that went on after the
    // failure would show up as a second count and a third target.
    server.set("/dl/1.html", page(""));
    server.set("/dl/2.html", page(sample::list_page_html(2)));
    std::vector<std::size_t> handed_over;
    const std::string error = error_of([&] {
        client().collect_numbers([&handed_over](std::vector<site::Listing> listings) {
            handed_over.push_back(listings.size());
        });
    });
    EXPECT_TRUE(contains(error, url("/dl/1.html"))) << error;
    // Page 0 was handed over before the failure and stays so: a caller keeps what it got. The
    // braces make a vector of one element with this value, not a vector of this length.
    EXPECT_EQ(handed_over, std::vector<std::size_t>{sample::listings_on_page(0).size()});
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/dl/0.html", "/dl/1.html"}));
}

// Pages 1 and 2 take a second each: either comes within one request's limit, both do not.
TEST_F(Fetch, CollectionWithinOneLimitCutsThePageThatPassesIt) {
    for (int n = 0; n < 3; ++n) {
        testsite::Reply reply = page(sample::list_page_html(n));
        reply.delay = n == 0 ? 0ms : 1s;
        server.set("/dl/" + std::to_string(n) + ".html", reply);
    }
    site::RequestOptions options = trusting_test_ca();
    // The shared limit covers 0 s + 1 s for pages 0 and 1, but page 2 would end at about 2 s and
    // is cut at 1.8 s. The margins, 0.8 s for one page and 0.2 s for both, leave room for a slow
    // machine.
    options.total_timeout_ms = 1800;
    std::vector<std::size_t> handed_over;
    const auto note = [&handed_over](std::vector<site::Listing> listings) {
        handed_over.push_back(listings.size());
    };
    const std::size_t per_page = sample::listings_on_page(0).size();

    const std::string error =
        error_of([&] { client(options).collect_numbers_within_one_limit(note); });
    EXPECT_TRUE(contains(error, url("/dl/2.html"))) << error;
    EXPECT_EQ(handed_over, (std::vector<std::size_t>{per_page, per_page}));

    // The same callback is used again, so its counts must go first. Now each request has 1.8 s to
    // itself, and all three pages arrive under the very options that failed above.
    handed_over.clear();
    client(options).collect_numbers(note);
    EXPECT_EQ(handed_over, (std::vector<std::size_t>{per_page, per_page, per_page}));
}

// The time ran out while the first page's listings were handed over, as a slow window might.
TEST_F(Fetch, CollectionPastItsLimitRequestsNoMorePages) {
    testsite::serve_sample_site(server);
    site::RequestOptions options = trusting_test_ca();
    options.total_timeout_ms = 1000;
    // Time that passes only while the listings are handed over.
    const auto start = std::chrono::steady_clock::now();
    // Both the clock and the callback hold this by reference, so the callback can move the
    // client's time on without any real waiting. It must outlive the client that uses the clock.
    std::chrono::steady_clock::duration passed{};
    const site::Clock clock{
        [&] { return start + passed; },
        [&](std::chrono::steady_clock::duration duration) { passed += duration; }};
    // The callback for page 0 adds 1100 ms to a limit of 1000 ms, so the time is already over when
    // page 1 is due. The error names page 1 although it was never sent, and the log below holds
    // page 0 alone.
    const std::string error = error_of([&] {
        client(options).with_clock(clock).collect_numbers_within_one_limit(
            [&passed](std::vector<site::Listing>) { passed += 1100ms; });
    });
    EXPECT_EQ(error, "GET " + url("/dl/1.html") +
                         ": not requested, the time for the collection had run out");
    EXPECT_EQ(targets(server), std::vector<std::string>{"/dl/0.html"});
}

// By default the status is not looked at: the body of a 404 or 500 is read like any page and
// simply holds no entries. A caller that must tell an error from an empty page needs
// refuse_error_status, as in the next test.
TEST_F(Fetch, ErrorStatusWithABodyGivesNoEntries) {
    server.set("/dl/1.html", page("<html><body><h1>404 Not Found</h1></body></html>", 404));
    server.set("/message/1.html", page("<html><body><h1>Server Error</h1></body></html>", 500));
    EXPECT_TRUE(client().list_page(1).empty());
    EXPECT_TRUE(client().get_content(url("/message/1.html")).empty());
}

TEST_F(Fetch, ErrorStatusFailsWhenRefused) {
    site::RequestOptions options = trusting_test_ca();
    options.refuse_error_status = true;
    const std::string body = "<html><body><h1>status</h1></body></html>";
    // 203 stands beside 200 to show that the option does not insist on 200 alone. The page holds
    // no messages, so this also shows that a page without entries is no error in itself.
    for (const int status : {200, 203}) {
        server.set("/message/1.html", page(body, status));
        EXPECT_NO_THROW(client(options).get_content(url("/message/1.html"))) << status;
    }
    for (const int status : {404, 500, 503}) {
        server.set("/message/1.html", page(body, status));
        const std::string error =
            error_of([&] { client(options).get_content(url("/message/1.html")); });
        EXPECT_EQ(error,
                  "GET " + url("/message/1.html") + ": HTTP status " + std::to_string(status));
    }
}

// The status here is 200, so the body alone causes the failure. A page with markup but no entries
// gives an empty result, while one with nothing but blanks throws, from both list_page and
// get_content.
TEST_F(Fetch, EmptyOrWhiteSpaceBodyIsAnError) {
    for (const char *body : {"", " \r\n\t "}) {
        SCOPED_TRACE('"' + std::string(body) + '"');
        server.set("/dl/0.html", page(body));
        server.set("/message/1.html", page(body));
        EXPECT_TRUE(contains(error_of([&] { client().list_page(0); }), url("/dl/0.html")));
        EXPECT_TRUE(contains(error_of([&] { client().get_content(url("/message/1.html")); }),
                             url("/message/1.html")));
    }
}

// Every request checks the peer against the trusted CA and the host name; one server per
// certificate, each refused for its own fault.
struct CertificateCase {
    // The name picks the .pem and .key files and also ends the test's name, so it may hold only
    // letters, digits and underscores.
    std::string name;
    // A part of the expected error text. It ties the refusal to this certificate's own fault, so a
    // failure for some other reason does not pass.
    std::string fault;
};

void PrintTo(const CertificateCase &item, std::ostream *out) {
    *out << item.name;
}

class BadCertificate : public testing::TestWithParam<CertificateCase> {};

TEST_P(BadCertificate, FailsTheRequest) {
    testsite::Server server(testsite::cert_path(GetParam().name + ".pem"),
                            testsite::cert_path(GetParam().name + ".key"));
    server.set("/dl/0.html", page(sample::list_page_html(0)));
    const site::Client site = testsite::test_client(server);
    const std::string error = error_of([&] { site.list_page(0); });
    EXPECT_TRUE(contains(error, server.address() + "/dl/0.html")) << error;
    EXPECT_TRUE(contains(error, GetParam().fault)) << error;
    // The refusal comes during the handshake, so neither the path nor the headers reach the
    // server.
    EXPECT_TRUE(server.requests().empty());
}

// A client that keeps its connections checks every new one: its TLS session and its closed
// connection to the trusted server that stood at the same address let nothing through.
TEST_P(BadCertificate, FailsOnTheSecondConnectionOfAKeptClient) {
    int port = 0;
    // The lambda sets the order: the client connects while the first server runs, and the server
    // is destroyed on return, which frees its port for the next one. The client outlives it with
    // whatever it kept from that connection.
    const site::Client site = [&] {
        testsite::Server trusted(testsite::cert_path("localhost.pem"),
                                 testsite::cert_path("localhost.key"));
        trusted.set("/dl/0.html", page(sample::list_page_html(0)));
        port = trusted.port();
        const site::Client kept = testsite::test_client(trusted).keeping_connections();
        // An EXPECT, because ASSERT leaves the function with a plain return, which does not
        // compile in a lambda that returns a client.
        EXPECT_EQ(kept.list_page(0).size(), sample::listings_on_page(0).size());
        return kept;
    }();
    testsite::ServerOptions same_port;
    // With the same port the address is the same too, so anything the client kept for that address
    // would apply to the new server.
    same_port.port = port;
    testsite::Server server(testsite::cert_path(GetParam().name + ".pem"),
                            testsite::cert_path(GetParam().name + ".key"), same_port);
    server.set("/dl/0.html", page(sample::list_page_html(0)));
    // The second round shows that the first failure leaves nothing behind that would let a later
    // request through.
    for (int request = 0; request < 2; ++request) {
        const std::string error = error_of([&] { site.list_page(0); });
        EXPECT_TRUE(contains(error, GetParam().fault)) << error;
    }
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Certificates, BadCertificate,
                         testing::Values(CertificateCase{"untrusted", "self-signed"},
                                         CertificateCase{"otherhost", "hostname mismatch"},
                                         CertificateCase{"expired", "expired"}),
                         [](const auto &info) { return info.param.name; });

// A TLS session is never resumed under another store: kept connections keep to the first.
TEST_F(Fetch, KeptConnectionsRefuseARequestTrustingAnotherStore) {
    testsite::serve_sample_site(server);
    // Both fetch calls share this object. With separate ones the second request would have nothing
    // to reuse, and the test would not show that the change of store is noticed.
    site::Connections connections;
    EXPECT_EQ(
        site::fetch(url("/dl/0.html"), site::default_headers(), trusting_test_ca(), connections)
            .status,
        200);
    site::RequestOptions other = trusting_test_ca();
    other.ca_file = testsite::cert_path("ca-dir/ca.pem");
    const std::string error = error_of(
        [&] { site::fetch(url("/dl/1.html"), site::default_headers(), other, connections); });
    EXPECT_TRUE(contains(error, url("/dl/1.html"))) << error;
    // The one request is the first. The second is refused before it reaches the server, even
    // though a connection from the first may still be open.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Fetch, ReadsACaFileUnderAChinesePath) {
    testsite::serve_sample_site(server);
    const testsite::ScratchDir dir;
    site::RequestOptions options;
    // The path holds Chinese characters and a space, which a conversion to a narrow code page
    // would damage. The request can succeed only if the file is really read, since the system
    // store does not accept the test CA.
    options.ca_file = dir.path() + "/用户 文件/证书/ca.pem";
    testsite::copy_file(testsite::cert_path("ca.pem"), options.ca_file);
    EXPECT_EQ(client(options).list_page(0).size(), sample::listings_on_page(0).size());
}

// This backs up the other tests: if the default options accepted the test CA, their success would
// say nothing about ca_file.
TEST_F(Fetch, SystemStoreDoesNotTrustTheTestCa) {
    server.set("/dl/0.html", page(sample::list_page_html(0)));
    EXPECT_THROW(client(site::RequestOptions{}).list_page(0), site::Error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Fetch, FollowsARedirectToHttpsOnTheSameServer) {
    testsite::serve_sample_site(server);
    // Set after the sample site, so that it takes the place of that site's page 0. The redirect
    // gives a full https URL, not just a path.
    server.set_handler("/dl/0.html", [this](const httplib::Request &, httplib::Response &response) {
        response.set_redirect(url("/dl/1.html"));
    });
    const std::vector<site::Listing> listings = client().list_page(0);
    ASSERT_FALSE(listings.empty());
    // The number is compared with page 1, because the caller gets the listings of the page at the
    // end of the redirect, though it asked for page 0.
    EXPECT_EQ(listings.front().number, sample::listings_on_page(1).front().number);
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/dl/0.html", "/dl/1.html"}));
    // The last request is the one after the redirect: the client's header must be sent again
    // there, not just on the first request.
    EXPECT_EQ(server.requests().back().header("User-Agent"),
              site::default_headers().at("User-Agent"));
}

// Redirects to another scheme or in a loop, a stalled server and an endless body are in the
// hostile-site suite's tables.

// The page comes within the request's own 15 s, but after the limit.
TEST_F(Fetch, WithinATimeLimitTimesOutSooner) {
    testsite::Reply stalled = page(sample::list_page_html(0));
    // 3 s is ten times the limit of 300 ms below, so the page cannot arrive in time even on a slow
    // machine, and yet is far from the request's own limit.
    stalled.delay = 3s;
    server.set("/dl/0.html", stalled);
    const std::string error = error_of([&] { client().within(300ms).list_page(0); });
    EXPECT_TRUE(contains(error, "Timeout")) << error;
}

TEST_F(Fetch, NoListeningServerFails) {
    // Declared outside the block because it is needed after the server is gone. Leaving the block
    // stops the server, so nothing listens at an address that was valid a moment ago.
    std::string address;
    {
        testsite::Server gone(testsite::cert_path("localhost.pem"),
                              testsite::cert_path("localhost.key"));
        address = gone.address();
    }
    const site::Client site(address, site::default_headers(), trusting_test_ca());
    EXPECT_TRUE(contains(error_of([&] { site.list_page(0); }), address + "/dl/0.html"));
}

// 65,536 bytes, which the error text gives as "64 KiB"; a change here must be made in that text
// too.
constexpr std::size_t small_cap = 64 * 1024;

site::RequestOptions with_small_cap() {
    site::RequestOptions options = trusting_test_ca();
    options.max_body_bytes = small_cap;
    return options;
}

// Sent in chunks, with no length for libcurl to check in advance.
void serve_chunked(testsite::Server &server, const std::string &path, std::string body) {
    // The body is captured by value here and again in the provider: the handler runs after
    // serve_chunked has returned, and the provider after the handler has, so a reference would
    // dangle.
    server.set_handler(path, [body](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("text/html",
                                              [body](std::size_t, httplib::DataSink &sink) {
                                                  sink.write(body.data(), body.size());
                                                  sink.done();
                                                  return true;
                                              });
    });
}

TEST_F(Fetch, BodyLargerThanTheCapFails) {
    // One byte over the cap, 65,537, sent both ways. In chunks the excess shows only as the bytes
    // arrive; the plain reply on the next line can announce its length in advance. Both must give
    // the same error.
    serve_chunked(server, "/dl/1.html", std::string(small_cap + 1, ' '));
    server.set("/dl/2.html", page(std::string(small_cap + 1, ' ')));

    for (const char *path : {"/dl/1.html", "/dl/2.html"}) {
        const std::string error = error_of([&] { site::fetch(url(path), {}, with_small_cap()); });
        EXPECT_TRUE(contains(error, url(path))) << error;
        EXPECT_TRUE(contains(error, "larger than 64 KiB")) << error;
    }
}

TEST_F(Fetch, BodyOfExactlyTheCapIsKept) {
    // The tags take 3 + 4 = 7 bytes, so the body is exactly 65,536 bytes long. Together with the
    // test above this fixes the limit as inclusive.
    const std::string body = "<p>" + std::string(small_cap - 7, 'x') + "</p>";
    serve_chunked(server, "/dl/0.html", body);
    server.set("/dl/1.html", page(body));
    for (const char *path : {"/dl/0.html", "/dl/1.html"}) {
        const site::Response response = site::fetch(url(path), {}, with_small_cap());
        EXPECT_EQ(response.status, 200);
        // "text/html" is 9 characters long; cutting there ignores any charset that the server
        // adds.
        EXPECT_EQ(response.content_type.substr(0, 9), "text/html");
        EXPECT_EQ(response.body, body);
    }
}

TEST_F(Fetch, MessagesOfTheSampleSiteInPageOrder) {
    testsite::serve_sample_site(server);
    const site::Client site = client();
    // The highest count seen over all numbers. The check after the loop makes sure that the sample
    // data includes a page of 25 messages, so that the comparison of order does not run on short
    // pages alone.
    std::size_t most = 0;
    for (const sample::Listing &listing : sample::listings()) {
        SCOPED_TRACE(listing.number);
        const std::vector<sample::Message> expected = sample::messages_for(listing.number);
        const std::vector<site::MessageEntry> entries = site.messages(listing.number);
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].content, expected[i].content);
            EXPECT_EQ(entries[i].time, expected[i].time);
        }
        most = std::max(most, entries.size());
    }
    EXPECT_EQ(most, 25u);
}

struct EscapeCase {
    std::string number;
    // The request target as it must be sent, before the server decodes it.
    std::string target;
};

void PrintTo(const EscapeCase &item, std::ostream *out) {
    *out << testing::PrintToString(item.number);
}

class EscapedNumber : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedNumber, ReachesTheServerAsOnePathSegment) {
    // The suite is not derived from Fetch, so each case starts its own server, with one page on
    // it.
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"));
    // The server matches the decoded path: only the page of exactly this number answers.
    server.set(
        "/message/" + GetParam().number + ".html",
        page(sample::message_page_html(GetParam().number, {{"code 1234", "2026-12-18 08:41:07"}})));
    const site::Client site = testsite::test_client(server);

    const std::vector<site::MessageEntry> entries = site.messages(GetParam().number);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "code 1234");
    // Finding the page shows that the number decodes back to itself; this shows how it was
    // encoded. A client that sent an unescaped "/" could still match the decoded path, and fail
    // only here.
    EXPECT_EQ(targets(server), std::vector<std::string>{GetParam().target});
}

// An unescaped "1?page=2" would make the path "/message/1" and leave the rest as a query. ".."
// needs no escape, because with ".html" after it the segment is "...html", which is not a step up.
// "中国" is escaped byte by byte from its UTF-8 form. No name function is given, since these numbers
// hold characters that a test name may not; GoogleTest uses the index.
INSTANTIATE_TEST_SUITE_P(Numbers, EscapedNumber,
                         testing::Values(EscapeCase{"1/2", "/message/1%2F2.html"},
                                         EscapeCase{"../dl/0", "/message/..%2Fdl%2F0.html"},
                                         EscapeCase{"1?page=2", "/message/1%3Fpage%3D2.html"},
                                         EscapeCase{"1#top", "/message/1%23top.html"},
                                         EscapeCase{"+86 138", "/message/%2B86%20138.html"},
                                         EscapeCase{"100%", "/message/100%25.html"},
                                         EscapeCase{"..", "/message/...html"},
                                         EscapeCase{"中国", "/message/%E4%B8%AD%E5%9B%BD.html"}));

} // namespace
