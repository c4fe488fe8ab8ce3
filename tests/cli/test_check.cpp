// kelmora-cli check against sites on loopback: healthy, changed and failing.

#include "check.h"
#include "commands.h"

#include "many_names_certificate.h"
#include "sample_content.h"
#include "test_client.h"
#include "test_files.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testsite::trusting_test_ca;

// Results of two runs over one client. Times in `json` and in `text` belong to different
// transfers, so they can't be compared with each other.
struct Checked {
    int status = -1;
    Json json;
    std::string err;
    std::string text; // from a second check, with its own requests
    std::string text_err;
};

// The check in both formats, one after the other: the same site gives the same exit status.
Checked check(const std::string &address, site::RequestOptions options = trusting_test_ca()) {
    // The options are moved into the client, which then serves both runs. By default they trust
    // the test CA; a caller passes its own to change a limit.
    const site::Client client = cli::site_client({address, std::move(options)});
    Checked checked;
    std::ostringstream json, err, text, text_err;
    checked.status = cli::check_site(client, cli::Format::json, json, err);
    // A mismatch here is recorded as a failure of the calling test, but the function goes on and
    // returns what it has. The parsing below throws if standard output held anything besides one
    // JSON value, so a stray line there fails the test as well.
    EXPECT_EQ(cli::check_site(client, cli::Format::text, text, text_err), checked.status);
    checked.json = Json::parse(json.str());
    checked.err = err.str();
    checked.text = text.str();
    checked.text_err = text_err.str();
    return checked;
}

// Counts line ends, so a last line without one would not be counted.
std::size_t lines_in(const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The keys come in the order in which the report wrote them, because ordered_json keeps it; the
// default nlohmann::json would sort them. Comparisons with this list therefore check the order of
// the keys as well as their presence.
std::vector<std::string> keys_of(const Json &object) {
    std::vector<std::string> keys;
    for (auto item = object.begin(); item != object.end(); ++item)
        keys.push_back(item.key());
    return keys;
}

// Line ends at the end of the text are skipped first. In "a\nbc\n" the last other character is at
// 3 and the line end before it at 1, so 2 characters from 2 on give "bc". With a single line,
// start is npos and the unsigned end - start wraps to end + 1, which is just the length needed
// from 0.
std::string last_line(const std::string &text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// A dash stands for null, a value that is not known, and so stays apart from a count of 0.
std::string value_text(const Json &value) {
    return value.is_null() ? "-" : value.dump();
}

// A page of the report in a few words: "200 10/9/10/10 short", "- -/-/-/- error".
std::string summary(const Json &page, const std::vector<const char *> &lists) {
    // The keys are read with at(), which throws if one is missing, so a key dropped from the
    // report fails the test instead of looking like null.
    std::string text = value_text(page.at("status")) + " ";
    for (std::size_t i = 0; i < lists.size(); ++i)
        text += (i ? "/" : "") + value_text(page.at(lists[i]));
    const Json &aligned = page.at("aligned");
    // Three outcomes: null, when the lists were not read, adds no word, true adds "aligned" and
    // false adds "short".
    text += aligned.is_null() ? "" : aligned.get<bool>() ? " aligned" : " short";
    return text + (page.at("error").is_null() ? "" : " error");
}

// One entry for each list page in order, then one for the messages page, which is always there: a
// null becomes "no messages". A report on three list pages gives four entries.
std::vector<std::string> summaries(const Json &report) {
    std::vector<std::string> pages;
    for (const Json &page : report.at("pages"))
        pages.push_back(summary(page, {"numbers", "statuses", "links", "countries"}));
    const Json &messages = report.at("messages");
    pages.push_back(messages.is_null() ? "no messages"
                                       : "messages " + summary(messages, {"contents", "times"}));
    return pages;
}

// List page n of the sample site with the status of its listing `at` left empty, as a site
// that dropped one status would show it.
std::string without_a_status(int n, std::size_t at) {
    std::vector<sample::Card> cards;
    for (const sample::Listing &listing : sample::listings_on_page(n))
        cards.push_back({listing, "cn", 3});
    // The cards hold copies, so the shared sample listings stay whole. The card keeps its number,
    // link and country, which leaves the page with one status fewer than the other lists. An index
    // past the page's end throws.
    cards.at(at).listing.status.clear();
    return sample::list_page_html(n, cards);
}

// GoogleTest builds a new fixture for each test, so a page that one test replaces is back to the
// sample in the next. The pages are set in the constructor's body, when the server member already
// exists.
class CheckAgainstSite : public testing::Test {
protected:
    CheckAgainstSite() { testsite::serve_sample_site(server_); }

    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

TEST_F(CheckAgainstSite, AHealthySiteReportsEveryKey) {
    // This Content-Type names no charset, while the list pages name theirs in the header, so one
    // run covers both places a charset can come from.
    server_.set(
        sample::message_page_path(sample::listings().front().number),
        testsite::Reply{
            200, sample::message_page_html(sample::listings().front().number), "text/html", {}});
    const Checked checked = check(server_.address());
    const Json &report = checked.json;
    EXPECT_EQ(checked.status, cli::exit_status::done);
    EXPECT_EQ(checked.err, "");

    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"site", "profile", "verdict", "reason",
                                                         "certificate", "pages", "messages"}));
    EXPECT_EQ(report.at("site"), server_.address());
    // With no profile in use, JSON says null where the text says "built-in".
    EXPECT_EQ(report.at("profile"), nullptr);
    // The text up to the first list page must be exactly these two lines. If "list page 0" were
    // missing, the whole text would be compared and the test would fail.
    EXPECT_EQ(checked.text.substr(0, checked.text.find("list page 0")),
              "site: " + server_.address() + "\nprofile: built-in\n");
    EXPECT_EQ(report.at("verdict"), "ok");
    EXPECT_EQ(last_line(checked.text), "ok: " + report.at("reason").get<std::string>());

    // An assertion, not an expectation: the loop below indexes three pages and makes no sense with
    // fewer.
    ASSERT_EQ(report.at("pages").size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const Json &page = report.at("pages").at(n);
        EXPECT_EQ(keys_of(page),
                  (std::vector<std::string>{"url", "status", "bytes", "seconds", "reading_seconds",
                                            "charset", "charset_from", "numbers", "statuses",
                                            "links", "countries", "aligned", "error"}));
        EXPECT_EQ(page.at("url"), server_.address() + sample::list_page_path(n));
        EXPECT_EQ(page.at("bytes"), sample::list_page_html(n).size());
        // The time must be written as a floating-point number even when it is zero: 0.0 passes,
        // the integer 0 does not.
        EXPECT_TRUE(page.at("seconds").is_number_float()) << page.at("seconds");
        EXPECT_GE(page.at("seconds").get<double>(), 0.0);
        EXPECT_TRUE(page.at("reading_seconds").is_number_float()) << page.at("reading_seconds");
        EXPECT_GE(page.at("reading_seconds").get<double>(), 0.0);
        EXPECT_EQ(page.at("charset"), "UTF-8");
        EXPECT_EQ(page.at("charset_from"), "header");
        EXPECT_EQ(page.at("error"), nullptr);
    }

    const std::string number = sample::listings().front().number;
    const Json &messages = report.at("messages");
    EXPECT_EQ(keys_of(messages),
              (std::vector<std::string>{"number", "url", "status", "bytes", "seconds",
                                        "reading_seconds", "charset", "charset_from", "contents",
                                        "times", "aligned", "error"}));
    EXPECT_EQ(messages.at("number"), number);
    EXPECT_EQ(messages.at("url"), server_.address() + sample::message_page_path(number));
    EXPECT_EQ(messages.at("bytes"), sample::message_page_html(number).size());
    EXPECT_TRUE(messages.at("seconds").is_number_float());
    EXPECT_TRUE(messages.at("reading_seconds").is_number_float());
    EXPECT_EQ(messages.at("charset"), "UTF-8");
    EXPECT_EQ(messages.at("charset_from"), "meta"); // no charset in the Content-Type
    EXPECT_EQ(messages.at("error"), nullptr);
    EXPECT_EQ(messages.at("contents"), sample::messages_for(number).size());

    const std::string counts = "200 10/10/10/10 aligned";
    EXPECT_EQ(summaries(report),
              (std::vector<std::string>{counts, counts, counts, "messages 200 25/25 aligned"}));

    // Each page's line gives its transfer's time and its reading's.
    std::istringstream lines(checked.text);
    // Four lines are expected, for three list pages and one messages page. The search text
    // includes "0.", so a page that took a second or more to read would not be counted.
    int timed = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" s, read in 0.") != std::string::npos)
            ++timed;
    EXPECT_EQ(timed, 4) << checked.text;
}

TEST_F(CheckAgainstSite, OneMessageIsNamedInTheSingular) {
    const std::string number = sample::listings().front().number;
    const std::string url = server_.address() + sample::message_page_path(number);
    // The page is replaced by one with a single message, so the verdict has to say "1 message" and
    // not "1 messages". The 30 numbers are the sample's three pages of ten.
    server_.set(sample::message_page_path(number),
                testsite::Reply{200,
                                sample::message_page_html(number, {{"code 1234", "09:00"}}),
                                "text/html; charset=utf-8",
                                {}});
    EXPECT_EQ(last_line(check(server_.address()).text),
              "ok: 30 numbers on 3 list pages and 1 message on " + url + ", every list lined up");
}

// Each case changes the sample site; the pages not named stay as they are.
struct SiteCase {
    // One fault and what the check must make of it. The expected reason leaves out the server's
    // address, which is known only once the test runs. The limit is the total time allowed for a
    // request, and the pages are in the form that summaries() gives.
    const char *name;
    std::function<void(testsite::Server &)> change;
    std::chrono::milliseconds limit;
    int status;
    std::string verdict;
    std::string reason; // after the site's address
    std::vector<std::string> pages;
};

// GoogleTest prints a parameter when its test fails. Without this overload it would dump the bytes
// of a struct that it can't print.
void PrintTo(const SiteCase &site_case, std::ostream *out) {
    *out << site_case.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// beside the one from CheckAgainstSite.
class CheckCases : public CheckAgainstSite, public testing::WithParamInterface<SiteCase> {};

TEST_P(CheckCases, GiveTheirVerdictAndName) {
    const SiteCase &expected = GetParam();
    // The change has to come before the check, and on top of the sample site that the fixture has
    // already set up.
    expected.change(server_);
    site::RequestOptions options = trusting_test_ca();
    options.total_timeout_ms = static_cast<long>(expected.limit.count());
    const Checked checked = check(server_.address(), options);

    EXPECT_EQ(checked.status, expected.status);
    EXPECT_EQ(checked.json.at("verdict"), expected.verdict);
    const std::string reason = checked.json.at("reason");
    EXPECT_NE(reason.find(server_.address() + expected.reason), std::string::npos) << reason;
    EXPECT_EQ(summaries(checked.json), expected.pages);
    // The text names the page and its fault in its last line.
    const std::string verdict_line = last_line(checked.text);
    // rfind with position 0 looks at the very start alone, so this asks whether the line begins
    // with the verdict.
    EXPECT_EQ(verdict_line.rfind(expected.verdict + ": ", 0), 0u) << verdict_line;
    EXPECT_NE(verdict_line.find(server_.address() + expected.reason), std::string::npos)
        << verdict_line;

    // Each failed page's error, and nothing else, goes to standard error.
    std::string errors;
    // Errors are gathered from the list pages in their order, one line each. No case here makes
    // the messages page fail, so its error is not looked at; a case that did would need it
    // considered here. The second run's errors are compared by their number of lines.
    for (const Json &page : checked.json.at("pages"))
        if (!page.at("error").is_null())
            errors += "kelmora-cli: " + page.at("error").get<std::string>() + "\n";
    EXPECT_EQ(checked.err, errors);
    EXPECT_EQ(lines_in(checked.text_err), lines_in(errors));
}

// What untouched pages must still report. Each case repeats these for the pages it leaves alone,
// so a fault that spread to its neighbours would be noticed.
const std::string full_page = "200 10/10/10/10 aligned";
const std::string read_messages = "messages 200 25/25 aligned";

INSTANTIATE_TEST_SUITE_P(
    Sites, CheckCases,
    testing::Values(
        SiteCase{"StatusesOneShort",
                 [](testsite::Server &server) {
                     // The fifth listing of the second page loses its status, which gives 9
                     // statuses against 10 of the rest. The page was fetched and read without
                     // error, so the verdict is a changed layout, not a failed site.
                     server.set(sample::list_page_path(1),
                                testsite::Reply{200, without_a_status(1, 4), "text/html", {}});
                 },
                 15s,
                 cli::exit_status::layout_changed,
                 "layout",
                 "/dl/1.html lists 9 statuses against 10 numbers, links and countries",
                 {full_page, "200 10/9/10/10 short", full_page, read_messages}},
        SiteCase{"MarkupChangedSoItListsNothing",
                 [](testsite::Server &server) {
                     // The number is still in the markup, but not where the reader looks for it.
                     // Four counts of 0 are equal, so the page counts as aligned and has no error;
                     // the verdict has to come from its listing nothing. The messages are skipped
                     // although the other two pages list numbers, so the number to look up is
                     // taken from the first page.
                     server.set(sample::list_page_path(0),
                                testsite::Reply{200,
                                                "<html><body><ul class=\"numbers\">"
                                                "<li data-number=\"16530021987\">在线</li>"
                                                "</ul></body></html>",
                                                "text/html; charset=utf-8",
                                                {}});
                 },
                 15s,
                 cli::exit_status::layout_changed,
                 "layout",
                 "/dl/0.html lists no number",
                 {"200 0/0/0/0 aligned", full_page, full_page, "no messages"}},
        SiteCase{"UnavailablePage",
                 [](testsite::Server &server) {
                     // The body is a complete list page, which shows that a 503 is enough to leave
                     // its lists unread. The messages are still checked, since the first page
                     // supplied a number.
                     server.set(
                         sample::list_page_path(1),
                         testsite::Reply{
                             503, sample::list_page_html(1), "text/html; charset=utf-8", {}});
                 },
                 15s,
                 cli::exit_status::site_failed,
                 "failed",
                 "/dl/1.html: HTTP status 503",
                 {full_page, "503 -/-/-/- error", full_page, read_messages}},
        // libxml2 would search the 250 open elements at each "</b>", 66 million times.
        SiteCase{"EndTagBombBeforeTheListings",
                 [](testsite::Server &server) {
                     // The start takes 758 bytes, 8 for the first two tags and 750 for the 250
                     // "<i>". Filling up to 1 MiB then takes 261955 end tags of 4 bytes. Each
                     // would be searched for through some 250 open elements, which gives about 66
                     // million steps, twice the 32000000 allowed.
                     std::string bomb = "<b><div>";
                     for (int i = 0; i < 250; ++i)
                         bomb += "<i>";
                     while (bomb.size() < 1024 * 1024)
                         bomb += "</b>";
                     std::string page = sample::list_page_html(0);
                     // The bomb goes in directly behind this tag, ahead of the listings. The text
                     // has to match the tag in the sample page exactly, as the position is found
                     // by it.
                     const std::string body = "<body class=\"layui-layout-body\">";
                     server.set(sample::list_page_path(0),
                                testsite::Reply{200,
                                                page.insert(page.find(body) + body.size(), bomb),
                                                "text/html; charset=utf-8",
                                                {}});
                 },
                 15s,
                 cli::exit_status::site_failed,
                 "failed",
                 "/dl/0.html: the page's misplaced tags would make libxml2 search its open "
                 "elements more than 32000000 times",
                 {"200 -/-/-/- error", full_page, full_page, "no messages"}},
        SiteCase{"SlowPagePastItsLimit",
                 [](testsite::Server &server) {
                     // The reply is held back for 10 s against a limit of 500 ms, so not even a
                     // status is known and the summary starts with a dash. The limit holds for the
                     // other pages too, which must answer within it. The reason ends in libcurl's
                     // own text for a timeout.
                     server.set(sample::list_page_path(1),
                                testsite::Reply{200, sample::list_page_html(1),
                                                "text/html; charset=utf-8", 10s});
                 },
                 500ms,
                 cli::exit_status::site_failed,
                 "failed",
                 "/dl/1.html: Timeout was reached",
                 {full_page, "- -/-/-/- error", full_page, read_messages}}),
    [](const testing::TestParamInfo<SiteCase> &info) { return std::string(info.param.name); });

// The lists of such a page stay null, but its size and charset are reported. The Content-Type
// names no charset, so "meta" proves that the body was looked into despite the 503.
TEST_F(CheckAgainstSite, AnUnavailablePageStillTellsWhatCame) {
    const std::string body = sample::list_page_html(1);
    server_.set(sample::list_page_path(1), testsite::Reply{503, body, "text/html", {}});
    // The page is copied out, because the report it belongs to is a temporary that is gone at the
    // end of this line.
    const Json page = check(server_.address()).json.at("pages").at(1);
    EXPECT_EQ(page.at("bytes"), body.size());
    EXPECT_EQ(page.at("charset_from"), "meta");
    EXPECT_EQ(page.at("error"), "GET " + server_.address() + "/dl/1.html: HTTP status 503");
}

TEST(Check, NoServerFailsEveryPageWithNothingKnown) {
    std::string address;
    {
        // The server lives just for this block. Its address outlives it, and nothing listens there
        // when the check starts.
        testsite::Server gone(testsite::cert_path("localhost.pem"),
                              testsite::cert_path("localhost.key"));
        address = gone.address();
    }
    const Checked checked = check(address);
    EXPECT_EQ(checked.status, cli::exit_status::site_failed);
    EXPECT_EQ(checked.json.at("verdict"), "failed");
    EXPECT_EQ(checked.json.at("certificate"), nullptr);
    const std::string nothing = "- -/-/-/- error";
    EXPECT_EQ(summaries(checked.json),
              (std::vector<std::string>{nothing, nothing, nothing, "no messages"}));
    // What was never received must be null. A 0 for the bytes or seconds would claim an empty or
    // instant reply.
    for (const Json &page : checked.json.at("pages"))
        for (const char *key : {"bytes", "seconds", "reading_seconds", "charset", "charset_from"})
            EXPECT_EQ(page.at(key), nullptr) << key;
    EXPECT_NE(checked.text.find("certificate: none presented\n"), std::string::npos)
        << checked.text;
}

// OpenSSL reads no certificate from a certificate message above its limit.
TEST(Check, ACertificateMessageTooLargeIsNamed) {
    const testsite::ScratchDir dir;
    const std::string path = dir.path() + "/many-names.pem";
    // The certificate is given 5000 names to push its message over the limit. It is served with
    // the key of localhost, so the two have to belong together. The scratch directory has to
    // outlive the server that is started from this file.
    testsite::write_many_names_certificate(path, 5000);
    testsite::Server server(path, testsite::cert_path("localhost.key"));
    const Checked checked = check(server.address());
    EXPECT_EQ(checked.status, cli::exit_status::site_failed);
    // In JSON this looks the same as a site that presented no certificate. The line in the text
    // tells the two apart.
    EXPECT_EQ(checked.json.at("certificate"), nullptr);
    EXPECT_NE(checked.text.find(
                  "\ncertificate: not read, the site's certificate message was too large\n"),
              std::string::npos)
        << checked.text;
}

// The certificate is reported whether or not it was trusted.
struct CertificateCase {
    // Picks the .pem and .key files and also names the test, so it can hold only letters, digits
    // and underscores.
    const char *name; // of the server's certificate in the test PKI
    std::string subject;
    std::string issuer;
    std::vector<std::string> names;
    bool trusted;
};

void PrintTo(const CertificateCase &certificate, std::ostream *out) {
    *out << certificate.name;
}

// Not built on CheckAgainstSite, whose server has a fixed certificate: here each case starts a
// server with its own.
class Certificates : public testing::TestWithParam<CertificateCase> {};

// YYYY-MM-DDTHH:MM:SSZ.
bool is_utc_timestamp(const std::string &text) {
    // A "d" stands for a digit, and any other character must match exactly. The lengths are
    // compared first, which keeps the loop inside the text. Only the form is checked, so a month
    // of 99 would pass.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i])
            return false;
    return true;
}

TEST_P(Certificates, AreReportedAsPresented) {
    const CertificateCase &expected = GetParam();
    testsite::Server server(testsite::cert_path(std::string(expected.name) + ".pem"),
                            testsite::cert_path(std::string(expected.name) + ".key"));
    testsite::serve_sample_site(server);
    const Checked checked = check(server.address());

    const Json &certificate = checked.json.at("certificate");
    // Stops here if the certificate is null, since the lookups below would throw, and prints the
    // whole report to show why.
    ASSERT_TRUE(certificate.is_object()) << checked.json.dump(2);
    EXPECT_EQ(keys_of(certificate),
              (std::vector<std::string>{"subject", "issuer", "names", "not_after", "days_left",
                                        "trusted"}));
    EXPECT_EQ(certificate.at("subject"), expected.subject);
    EXPECT_EQ(certificate.at("issuer"), expected.issuer);
    EXPECT_EQ(certificate.at("names"), expected.names);
    EXPECT_EQ(certificate.at("trusted"), expected.trusted);
    EXPECT_TRUE(is_utc_timestamp(certificate.at("not_after").get<std::string>()))
        << certificate.at("not_after");
    // Trust decides between success and failure, while the fields above must be filled in either
    // way. The sample site is healthy, so a failure can come from the certificate alone.
    EXPECT_EQ(checked.status,
              expected.trusted ? cli::exit_status::done : cli::exit_status::site_failed);
    EXPECT_EQ(checked.json.at("verdict"), expected.trusted ? "ok" : "failed");
    EXPECT_NE(checked.text.find("issued by " + expected.issuer), std::string::npos) << checked.text;
}

const std::string test_ca = "CN=Kelmora test CA,O=Kelmora";
const std::string localhost = "CN=localhost,O=Kelmora";

// The three refused certificates differ in their reason: one is its own issuer instead of coming
// from the test CA, one is from the CA but names another host, and one has the right issuer and
// names but has run out. The names are compared in order.
INSTANTIATE_TEST_SUITE_P(
    TestPki, Certificates,
    testing::Values(
        CertificateCase{"localhost", localhost, test_ca, {"localhost", "127.0.0.1", "::1"}, true},
        CertificateCase{
            "untrusted", localhost, localhost, {"localhost", "127.0.0.1", "::1"}, false},
        CertificateCase{
            "otherhost", "CN=other.example,O=Kelmora", test_ca, {"other.example"}, false},
        CertificateCase{"expired", localhost, test_ca, {"localhost", "127.0.0.1", "::1"}, false}),
    [](const testing::TestParamInfo<CertificateCase> &info) {
        return std::string(info.param.name);
    });

// The expired certificate ends at a fixed time, 2021-01-01 00:00:00 UTC, 1609459200 in Unix time.
TEST(Check, DaysLeftOfAnExpiredCertificateAreNegativeWholeDays) {
    // No pages are set up, because the test looks at the certificate alone.
    testsite::Server server(testsite::cert_path("expired.pem"), testsite::cert_path("expired.key"));
    const auto days_since_expiry = [] {
        // Whole days of 86400 seconds, rounded toward zero: 216000 seconds, or two and a half
        // days, give 2, and the report must then say -2, not -3.
        return static_cast<long>((std::time(nullptr) - 1609459200) / 86400);
    };
    // The count is taken on both sides of the check. If a day ends in between, the report may hold
    // either value, and both are accepted.
    const long before = days_since_expiry();
    const Json certificate = check(server.address()).json.at("certificate");
    const long after = days_since_expiry();

    EXPECT_EQ(certificate.at("not_after"), "2021-01-01T00:00:00Z");
    const long days_left = certificate.at("days_left");
    EXPECT_TRUE(days_left == -before || days_left == -after) << days_left;
}

} // namespace
