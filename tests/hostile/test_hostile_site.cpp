// The site library against a slow, broken, hijacked or hostile site on loopback: every case ends
// in a clear error within the request's time-out, or in exactly the strings that the page holds.

#include "many_names_certificate.h"
#include "raw_tls_server.h"
#include "reading_matches_xpath.h"
#include "sample_content.h"
#include "site/base/error.h"
#include "site/client.h"
#include "site/net/address.h"
#include "site/net/http.h"
#include "site/reading/pages.h"
#include "site_error.h"
#include "test_client.h"
#include "test_files.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Row = std::array<std::string, 4>; // number, link, status, country

std::string cert(const std::string &file) {
    return testsite::cert_path(file);
}

// Short time-outs, so that a stalled site costs the suite two seconds, not fifteen.
site::RequestOptions quick() {
    site::RequestOptions options;
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 2000;
    return testsite::trusting_test_ca(options);
}

std::vector<Row> rows(const std::vector<site::Listing> &listings) {
    std::vector<Row> out;
    for (const site::Listing &listing : listings)
        out.push_back({listing.number, listing.link, listing.status, listing.country});
    return out;
}

// One card of a list page, in the markup that the four list queries read.
std::string card(const Row &row) {
    return "<div class=\"layui-card\"><div class=\"layui-card-header\"><span>" + row[2] +
           "</span></div><div class=\"layui-card-body layuiadmin-card-list\"><p id=\"" + row[0] +
           "\"><a href=\"" + row[1] + "\">" + row[0] + "</a></p><p><img class=\"guoqi\" title=\"" +
           row[3] + "\" src=\"/flag.png\"></p></div></div>\n";
}

std::string list_page(const std::string &cards) {
    return "<!DOCTYPE html><html><head><title>号码列表</title></head><body>" + cards +
           "</body></html>\n";
}

const Row china{"+8613800138000", "/message/+8613800138000.html", "在线", "中国"};
const Row britain{"+447700900123", "/message/+447700900123.html", "繁忙", "英国"};
const Row hongkong{"+85251234567", "/message/+85251234567.html", "新号码", "中国香港"};
const Row rongji{"+8613912345678", "/message/+8613912345678.html", "朱镕基", "陶喆"};

std::string gzip(const std::string &data) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper rather than zlib's.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

class HostileSite : public testing::Test {
protected:
    std::string url(const std::string &path) const { return server.address() + path; }
    site::Client client(site::RequestOptions options = quick()) const {
        return testsite::test_client(server, std::move(options));
    }

    testsite::Server server{cert("localhost.pem"), cert("localhost.key")};
};

// --- Connections that no HTTP library would make.

struct ConnectionCase {
    std::string name;
    hostile::Behaviour behaviour;
    std::string error;
};

void PrintTo(const ConnectionCase &param, std::ostream *out) {
    *out << param.name;
}

class HostileConnection : public testing::TestWithParam<ConnectionCase> {};

TEST_P(HostileConnection, EndsInAClearError) {
    hostile::RawTlsServer server(GetParam().behaviour, cert("localhost.pem"),
                                 cert("localhost.key"));
    const site::Client site(server.address(), site::default_headers(), quick());
    const std::string error = error_of([&] { site.list_page(0); });
    RecordProperty("error", error);
    EXPECT_TRUE(contains(error, "GET " + server.address() + "/dl/0.html: ")) << error;
    EXPECT_TRUE(contains(error, GetParam().error)) << error;
    EXPECT_EQ(server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConnection,
    testing::Values(
        ConnectionCase{"AcceptsAndNeverAnswers", hostile::Behaviour::Silent, "Timeout was reached"},
        ConnectionCase{"OneByteASecond", hostile::Behaviour::Trickle, "Timeout was reached"},
        ConnectionCase{"ClosesHalfWayThroughTheBody", hostile::Behaviour::CloseMidBody,
                       "Transferred a partial file"},
        ConnectionCase{"ResetsHalfWayThroughTheBody", hostile::Behaviour::ResetMidBody,
                       "Failure when receiving data from the peer"},
        ConnectionCase{"ContentLengthFarAboveTheCap", hostile::Behaviour::HugeLength,
                       "response body larger than 8 MiB"},
        ConnectionCase{"EndlessHeaders", hostile::Behaviour::EndlessHeaders,
                       "response headers larger than 256 KiB"},
        ConnectionCase{"HeaderLineOf200KB", hostile::Behaviour::LongHeaderLine,
                       "response header line longer than 100 KiB"},
        // Which length would be right is unknowable: browsers refuse such a response too.
        ConnectionCase{"TwoDifferentContentLengths", hostile::Behaviour::TwoLengths,
                       "response has two different Content-Length values"}),
    [](const auto &info) { return info.param.name; });

// OpenSSL reads a certificate message of up to 100 KiB; the site that sends a larger one is told
// apart from one that sends no certificate.
TEST(HostileCertificate, AMessageTooLargeToReadIsNamed) {
    const testsite::ScratchDir dir;
    for (const int names : {10, 5000}) {
        SCOPED_TRACE(names);
        const std::string path = dir.path() + "/many-" + std::to_string(names) + ".pem";
        testsite::write_many_names_certificate(path, names);
        testsite::Server server(path, cert("localhost.key"));
        site::Trace trace;
        const std::string error =
            error_of([&] { site::fetch(server.address() + "/dl/0.html", {}, quick(), &trace); });
        RecordProperty("error", error);
        if (names == 10) {
            // Read, and refused as self-signed.
            ASSERT_TRUE(trace.certificate);
            EXPECT_EQ(trace.certificate->names.size(), 11u);
            EXPECT_FALSE(trace.certificate_message_too_large);
        } else {
            EXPECT_FALSE(trace.certificate);
            EXPECT_TRUE(trace.certificate_message_too_large);
            EXPECT_EQ(error, "GET " + server.address() +
                                 "/dl/0.html: the site's certificate message is larger than "
                                 "100 KiB, which no certificate chain needs");
        }
    }
}

TEST(HostileLength, TheSameContentLengthTwiceIsKept) {
    hostile::RawTlsServer server(hostile::Behaviour::SameLengthTwice, cert("localhost.pem"),
                                 cert("localhost.key"));
    const site::Response response = site::fetch(server.address() + "/dl/0.html", {}, quick());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), 8192u);
}

// An HTTP/1.0 site that ends each body by closing its connection: a client that keeps its
// connections reads what one that never does reads, each request on a new connection.
TEST(Http10Site, KeptConnectionsReadWhatFreshOnesRead) {
    const std::string number = sample::listings().front().number;
    std::map<std::string, std::string> pages;
    for (int n = 0; n < sample::page_count; ++n)
        pages[sample::list_page_path(n)] = sample::list_page_html(n);
    pages[sample::message_page_path(number)] = sample::message_page_html(number);
    hostile::RawTlsServer server(hostile::Behaviour::Http10, cert("localhost.pem"),
                                 cert("localhost.key"), pages);
    const site::Client fresh(server.address(), site::default_headers(), quick());
    const site::Client kept = fresh.keeping_connections();

    const auto collected = [](const site::Client &client) {
        std::vector<Row> all;
        client.collect_numbers([&all](std::vector<site::Listing> listings) {
            const std::vector<Row> page = rows(listings);
            all.insert(all.end(), page.begin(), page.end());
        });
        return all;
    };
    const std::vector<Row> expected = collected(fresh);
    EXPECT_EQ(expected.size(), sample::listings().size());
    const std::vector<site::MessageEntry> messages = fresh.messages(number);
    EXPECT_EQ(messages.size(), sample::messages_for(number).size());
    const int fresh_connections = server.connections();

    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(collected(kept), expected);
        const std::vector<site::MessageEntry> read = kept.messages(number);
        ASSERT_EQ(read.size(), messages.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i].content, messages[i].content);
    }
    EXPECT_EQ(server.connections() - fresh_connections, 2 * fresh_connections);
}

TEST_F(HostileSite, EndlessChunkedBodyStopsAtTheCap) {
    server.set_handler("/dl/0.html", [this](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider(
            "text/html", [this](std::size_t, httplib::DataSink &sink) {
                static const std::string chunk = "<p>" + std::string(64 * 1024, 'x') + "</p>";
                return sink.write(chunk.data(), chunk.size()) && server.pause(0ms);
            });
    });
    // The cap ends it long before the full time-out would.
    site::RequestOptions options = quick();
    options.total_timeout_ms = 15'000;
    const std::string error = error_of([&] { client(options).list_page(0); });
    RecordProperty("error", error);
    EXPECT_TRUE(contains(error, "GET " + url("/dl/0.html") + ": ")) << error;
    EXPECT_TRUE(contains(error, "response body larger than 8 MiB")) << error;
}

// --- Redirects that leave the site's https.

struct RedirectCase {
    std::string name;
    std::string target; // ${SITE}, ${UNTRUSTED} and ${OTHERHOST} stand for the servers' ports
    std::string error;
    std::size_t requests = 1; // that reach the site: a loop is followed five times
};

void PrintTo(const RedirectCase &param, std::ostream *out) {
    *out << param.name;
}

class HostileRedirect : public HostileSite, public testing::WithParamInterface<RedirectCase> {
protected:
    std::string target() const {
        std::string target = GetParam().target;
        for (const auto &[name, port] : {std::pair<std::string, int>{"${SITE}", server.port()},
                                         {"${UNTRUSTED}", untrusted.port()},
                                         {"${OTHERHOST}", otherhost.port()}})
            if (const std::size_t at = target.find(name); at != std::string::npos)
                target.replace(at, name.size(), std::to_string(port));
        return target;
    }

    testsite::Server untrusted{cert("untrusted.pem"), cert("untrusted.key")};
    testsite::Server otherhost{cert("otherhost.pem"), cert("otherhost.key")};
};

TEST_P(HostileRedirect, FailsTheRequest) {
    const std::string to = target();
    server.set_handler("/dl/0.html", [to](const httplib::Request &, httplib::Response &response) {
        response.set_redirect(to);
    });
    for (testsite::Server *elsewhere : {&untrusted, &otherhost})
        elsewhere->set("/dl/0.html", testsite::Reply{200, list_page(card(china))});

    const std::string error = error_of([&] { client().list_page(0); });
    RecordProperty("error", error);
    EXPECT_TRUE(contains(error, "GET " + url("/dl/0.html") + ": ")) << error;
    EXPECT_TRUE(contains(error, GetParam().error)) << error;
    EXPECT_EQ(server.requests().size(), GetParam().requests);
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_TRUE(otherhost.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRedirect,
    testing::Values(
        RedirectCase{"Loop", "/dl/0.html", "Number of redirects hit maximum amount", 6},
        RedirectCase{"ToHttp", "http://localhost:${SITE}/dl/0.html", "Unsupported protocol"},
        RedirectCase{"ToFile", "file:///etc/passwd", "Unsupported protocol"},
        RedirectCase{"ToFtp", "ftp://localhost:${SITE}/dl/0.html", "Unsupported protocol"},
        RedirectCase{"ToAnotherHostWithASelfSignedCertificate",
                     "https://127.0.0.1:${UNTRUSTED}/dl/0.html",
                     "SSL peer certificate or SSH remote key was not OK"},
        RedirectCase{"ToAnotherHostWithACertificateForAnotherName",
                     "https://127.0.0.1:${OTHERHOST}/dl/0.html",
                     "SSL peer certificate or SSH remote key was not OK"}),
    [](const auto &info) { return info.param.name; });

// --- Bodies.

TEST_F(HostileSite, GzipBodyIsNotDecompressed) {
    // 64 MiB of listings, eight times the body cap, in about 64 KiB of gzip.
    std::string listings;
    const std::string one = card(china);
    while (listings.size() < 64 * 1024 * 1024)
        listings += one;
    const std::string bomb = gzip(list_page(listings));
    server.set_handler("/dl/0.html",
                       [&bomb](const httplib::Request &, httplib::Response &response) {
                           response.set_header("Content-Encoding", "gzip");
                           response.set_content(bomb, "text/html; charset=utf-8");
                       });

    const site::Response response =
        site::fetch(url("/dl/0.html"), site::default_headers(), quick());
    EXPECT_EQ(response.body, bomb);
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "");
    EXPECT_TRUE(client().list_page(0).empty());
}

struct PageCase {
    std::string name;
    std::string content_type;
    std::string body;
    std::vector<Row> expected;
};

void PrintTo(const PageCase &param, std::ostream *out) {
    *out << param.name;
}

class HostilePage : public HostileSite, public testing::WithParamInterface<PageCase> {};

TEST_P(HostilePage, GivesExactlyTheListingsThatParse) {
    server.set("/dl/0.html", testsite::Reply{200, GetParam().body, GetParam().content_type});
    EXPECT_EQ(rows(client().list_page(0)), GetParam().expected);
    expect_reading_matches_xpath(GetParam().body, GetParam().content_type);
}

std::string truncated_page() {
    const std::string page = list_page(card(china) + card(britain) + card(hongkong));
    return page.substr(0, page.find("title=\"" + hongkong[3]));
}

std::string deeply_nested_page(int levels) {
    std::string open;
    std::string close;
    for (int depth = 0; depth < levels; ++depth) {
        open += "<div>";
        close += "</div>";
    }
    return list_page(card(china) + open + card(britain) + close + card(hongkong));
}

const std::string nul(1, '\0');
const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD

std::string page_with_nul_bytes() {
    const Row nul_status{china[0], china[1], "在" + nul + "线", china[3]};
    const Row nul_number{"+44" + nul + "7700900123", "/message/+44" + nul + "7700900123.html",
                         britain[2], britain[3]};
    return list_page(card(nul_status) + nul + nul + card(nul_number) + card(hongkong));
}

// `body` with `bytes` put in after the first `marker`.
std::string insert_after(std::string body, const std::string &marker, const std::string &bytes) {
    body.insert(body.find(marker) + marker.size(), bytes);
    return body;
}

const std::vector<Row> three{china, britain, hongkong};

std::string three_cards_only() {
    return card(china) + card(britain) + card(hongkong);
}

std::string three_cards() {
    return list_page(three_cards_only());
}

std::string cards(std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all += card(china);
    return all;
}
const Row china_spoilt{china[0], china[1], china[2] + replacement, china[3]};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePage,
    testing::Values(
        // The third card lacks its country, so pairing stops after the second.
        PageCase{"Truncated", "text/html; charset=utf-8", truncated_page(), {china, britain}},
        PageCase{"NulBytes",
                 "text/html; charset=utf-8",
                 page_with_nul_bytes(),
                 {{china[0], china[1], "在" + replacement + "线", china[3]},
                  {"+44" + replacement + "7700900123",
                   "/message/+44" + replacement + "7700900123.html", britain[2], britain[3]},
                  hongkong}},
        // Each NUL is read as U+FFFD, and 3.4 MB of them make one text of 10 MB, as long as
        // libxml2 reads by default.
        PageCase{"NulBytesBeforeTheListings", "text/html; charset=utf-8",
                 list_page(std::string(3'400'000, '\0') + three_cards_only()), three},
        PageCase{
            "Utf16LittleEndianWithBom", "text/html",
            "\xFF\xFE" +
                sample::encode(list_page(card(china) + card(britain) + card(hongkong)), "UTF-16LE"),
            three},
        PageCase{
            "Utf16BigEndianWithBom", "text/html",
            "\xFE\xFF" +
                sample::encode(list_page(card(china) + card(britain) + card(hongkong)), "UTF-16BE"),
            three},
        PageCase{"Gb2312LabelOnGbkText",
                 "text/html; charset=gb2312",
                 sample::encode(list_page(card(china) + card(rongji)), "GBK"),
                 {china, rongji}},
        // One byte that does not decode spoils one character, not the rest of the page.
        PageCase{"MalformedUtf8",
                 "text/html; charset=utf-8",
                 insert_after(list_page(card(china) + card(britain)), china[2], "\xFF"),
                 {china_spoilt, britain}},
        PageCase{"MalformedGbk",
                 "text/html; charset=gbk",
                 insert_after(sample::encode(list_page(card(china) + card(britain)), "GBK"),
                              sample::encode(china[2], "GBK"), "\xFF"),
                 {china_spoilt, britain}},
        PageCase{"UnknownCharset", "text/html; charset=x-kelmora-unknown",
                 list_page(card(china) + card(britain) + card(hongkong)), three},
        // libxml2 reads &#0; as a NUL that ends the number: "+86" would be another's page.
        PageCase{"ReferenceToNulInANumber",
                 "text/html; charset=utf-8",
                 list_page(card({"+86&#0;138", "/message/+86&#xD800;138.html", "在&#x110000;线",
                                 "中国"}) +
                           card(britain)),
                 {{"+86" + replacement + "138", "/message/+86" + replacement + "138.html",
                   "在" + replacement + "线", "中国"},
                  britain}},
        // Labels that browsers do not know mean UTF-8, and so does a meta tag naming UTF-16.
        PageCase{"Utf7Label", "text/html; charset=utf-7", three_cards(), three},
        PageCase{"Utf32Label", "text/html; charset=utf-32", three_cards(), three},
        PageCase{"Ucs4Label", "text/html; charset=ucs-4", three_cards(), three},
        PageCase{"Ibm037Label", "text/html; charset=ibm037", three_cards(), three},
        PageCase{"MetaUtf16", "text/html", "<meta charset=\"utf-16\">" + three_cards(), three},
        PageCase{"Utf16InACommentIsNoCharset", "text/html",
                 "<!-- served as charset=utf-16 -->" + three_cards(), three},
        PageCase{"AsManyListingsAsAPageMayHold", "text/html; charset=utf-8",
                 list_page(cards(site::max_listings_per_page)),
                 std::vector<Row>(site::max_listings_per_page, china)}),
    [](const auto &info) { return info.param.name; });

std::string repeated(const std::string &text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

// `bytes` of `tag` after `open` open elements: each such end tag makes libxml2 search them all.
std::string end_tag_bomb(const std::string &open, int count, const std::string &tag,
                         std::size_t bytes) {
    std::string page = "<html><body>";
    for (int i = 0; i < count; ++i)
        page += open;
    page.reserve(bytes);
    while (page.size() + tag.size() <= bytes)
        page += tag;
    return page;
}

// A sample page with advertisements left open before its content, as a site's broken template
// might: 250 divisions, which the page's own nesting takes past 256.
std::string advertisements_left_open(std::string page) {
    const std::string main = "<div class=\"layui-container main\">";
    return page.insert(page.find(main) + main.size(),
                       repeated("<div class=\"ad\"><font color=red>广告</font>", 250));
}

// libxml2 reads such a page whole with its huge option, and so does Kelmora.
TEST_F(HostileSite, AdvertisementsLeftOpenStillGiveEveryListingAndMessage) {
    const std::string number = sample::listings().front().number;
    const std::string list = advertisements_left_open(sample::list_page_html(0));
    const std::string messages = advertisements_left_open(sample::message_page_html(number));
    server.set(sample::list_page_path(0), testsite::Reply{200, list, "text/html; charset=utf-8"});
    server.set(sample::message_page_path(number),
               testsite::Reply{200, messages, "text/html; charset=utf-8"});

    std::vector<std::string> numbers;
    for (const site::Listing &listing : client().list_page(0))
        numbers.push_back(listing.number);
    std::vector<std::string> expected;
    for (const sample::Listing &listing : sample::listings_on_page(0))
        expected.push_back(listing.number);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(client().messages(number).size(), sample::messages_for(number).size());
    expect_reading_matches_xpath(list, "text/html; charset=utf-8");
    expect_reading_matches_xpath(messages, "text/html; charset=utf-8");
}

// --- Deadlines that hold for the reading of a page as for its transfer.

// About two seconds of reading within every bound on libxml2's work: stray end tags just under
// their budget, then bare ampersands, each of which libxml2 reports as an error.
std::string slow_page() {
    std::string page = end_tag_bomb("<b><div>" + repeated("<i>", 250), 1, "</b>", 480'000);
    page.resize(8 * 1024 * 1024 - 1024, '&');
    return page;
}

struct DeadlineCase {
    std::string name;
    std::string path;
    // Reads the page at `path` as a caller with a deadline does; throws its error.
    std::function<void(const site::Client &client)> read;
};

void PrintTo(const DeadlineCase &param, std::ostream *out) {
    *out << param.name;
}

class ReadingDeadline : public HostileSite, public testing::WithParamInterface<DeadlineCase> {};

TEST_P(ReadingDeadline, CutsTheReadingShort) {
    const std::string page = slow_page();
    // The page comes late, with too little of the time left for its reading.
    server.set_handler(GetParam().path,
                       [this, &page](const httplib::Request &, httplib::Response &response) {
                           server.pause(1800ms);
                           response.set_content(page, "text/html; charset=utf-8");
                       });
    site::RequestOptions options = quick();
    options.total_timeout_ms = 3000;
    const std::string error = error_of([&] { GetParam().read(client(options)); });
    RecordProperty("error", error);
    EXPECT_EQ(error,
              "GET " + url(GetParam().path) + ": the time ran out while the page was being read");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingDeadline,
    testing::Values(
        // The window's click on "获取手机号码": one limit for the three pages.
        DeadlineCase{"TheWindowsCollection", "/dl/0.html",
                     [](const site::Client &client) {
                         client.collect_numbers_within_one_limit([](std::vector<site::Listing>) {});
                     }},
        // One read of a wait, given the time left.
        DeadlineCase{"ARequestWithinTheTimeLeft", "/message/1.html",
                     [](const site::Client &client) {
                         client.within(std::chrono::hours(1)).message_table("1");
                     }},
        DeadlineCase{"AMessageReading", "/message/1.html",
                     [](const site::Client &client) { client.messages("1"); }},
        // The check reports its failure rather than throwing it.
        DeadlineCase{"ACheckOfAPage", "/dl/0.html",
                     [](const site::Client &client) {
                         const site::ListPageInspection page = client.inspect_list_page(0);
                         EXPECT_TRUE(page.reading_seconds);
                         if (page.error)
                             throw site::Error(*page.error);
                     }}),
    [](const auto &info) { return info.param.name; });

// --- Pages that would cost the window far more than their size: refused before or after
// parsing, as a failed request is.

struct RefusedCase {
    std::string name;
    std::string body;
    std::string error;
};

void PrintTo(const RefusedCase &param, std::ostream *out) {
    *out << param.name;
}

class RefusedPage : public HostileSite, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPage, IsAnError) {
    server.set("/dl/0.html", testsite::Reply{200, GetParam().body, "text/html; charset=utf-8"});
    const std::string error = error_of([&] { client().list_page(0); });
    RecordProperty("error", error);
    EXPECT_TRUE(contains(error, "GET " + url("/dl/0.html") + ": ")) << error;
    EXPECT_TRUE(contains(error, GetParam().error)) << error;
    expect_reading_matches_xpath(GetParam().body, "text/html; charset=utf-8");
}

// 7 MiB of markup in which libxml2 would spend hours: one tag with 900,000 attributes.
std::string attribute_bomb() {
    std::string tag = "<p";
    for (int i = 0; tag.size() < 7 * 1024 * 1024; ++i)
        tag += " a" + std::to_string(i);
    return list_page(card(china) + tag + ">");
}

// 7 MiB of distinct entity names, each of which slows down libxml2's lookup of every later name.
std::string name_bomb() {
    std::string names;
    for (int i = 0; names.size() < 7 * 1024 * 1024; ++i)
        names += "&n" + std::to_string(i) + ";";
    return list_page(card(china) + names);
}

// Minimal listings up to 7 MiB: about 40,000.
std::string listing_flood() {
    const std::string one = "<div class=\"layui-card-header\"><span>s</span></div><div "
                            "class=\"layui-card-body layuiadmin-card-list\"><p id=\"1\"><a "
                            "href=\"/\"></a></p></div><img class=\"guoqi\" title=\"c\">";
    std::string listings;
    while (listings.size() < 7 * 1024 * 1024)
        listings += one;
    return list_page(listings);
}

std::string seven_megabyte_number() {
    std::string page = list_page(card(china));
    const std::string id = "id=\"" + china[0];
    page.insert(page.find(id) + id.size(), std::string(7'000'000, '1'));
    return page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPage,
    testing::Values(
        RefusedCase{"AttributeBomb", attribute_bomb(), "a tag holds more than 256 attributes"},
        RefusedCase{"DistinctNameBomb", name_bomb(),
                    "more than 10000 distinct element, attribute and entity names"},
        // Parsed, as quickly as its size allows, but refused for its listings.
        RefusedCase{"ListingFlood", listing_flood(), "more than 1000 entries"},
        // libxml2 would lose all that follows, silently.
        RefusedCase{"Nested90000Deep", deeply_nested_page(90'000),
                    "the page nests elements more than 4096 deep"},
        // The largest page, each "</b>" of which closes nothing under 250 "<i>": libxml2 would
        // search and weigh the open elements 500 million times.
        RefusedCase{"EndTagBomb",
                    end_tag_bomb("<b><div>" + repeated("<i>", 250), 1, "</b>", 8 * 1024 * 1024),
                    "would make libxml2 search its open elements more than 32000000 times"},
        // 40,000 end tags of an element not open, under 1,000 others.
        RefusedCase{"StrayEndTagsDeep", end_tag_bomb("<i>", 1000, "</x>", 160'000),
                    "would make libxml2 search its open elements more than 32000000 times"},
        // Each "<body>" after the first searches every open element for the first.
        RefusedCase{"BodyTagsDeep", end_tag_bomb("<i>", 1000, "<body>", 240'000),
                    "would make libxml2 search its open elements more than 32000000 times"},
        RefusedCase{"OneListingTooMany", list_page(cards(site::max_listings_per_page + 1)),
                    "more than 1000 entries"},
        RefusedCase{"SevenMegabyteNumber", seven_megabyte_number(),
                    "a listing holds a text longer than 1024 bytes"}),
    [](const auto &info) { return info.param.name; });

// A message page is bounded as a list page is: as many rows as it may hold are read, one more
// and the page is refused, by every reading of message pages.
std::vector<sample::Message> messages(std::size_t count) {
    return std::vector<sample::Message>(count, {"验证码 246810", "2026-12-18 08:41:07"});
}

TEST_F(HostileSite, AsManyMessagesAsAPageMayHold) {
    const std::string number = china[0];
    const std::string body = sample::message_page_html(number, messages(site::max_message_rows));
    server.set("/message/" + number + ".html", testsite::Reply{200, body, "text/html"});
    EXPECT_EQ(client().messages(number).size(), site::max_message_rows);
    expect_reading_matches_xpath(body, "text/html");
}

TEST_F(HostileSite, OneMessageRowTooMany) {
    const std::string number = china[0];
    // A row without cells: a flood of them costs the most to hold.
    const std::string body = sample::message_page_html(number, messages(site::max_message_rows)) +
                             "<table class=\"layui-table\"><tbody><tr></tbody></table>";
    server.set("/message/" + number + ".html", testsite::Reply{200, body, "text/html"});
    const std::string refused =
        "GET " + site::message_page_url(server.address(), number) +
        ": more than 1000 entries for //table[@class=\"layui-table\"]/tbody/tr";
    EXPECT_EQ(error_of([&] { client().messages(number); }), refused);
    EXPECT_EQ(error_of([&] { client().message_table(number); }), refused);
    EXPECT_EQ(client().inspect_message_page(number).error, refused);
    expect_reading_matches_xpath(body, "text/html");
}

} // namespace
