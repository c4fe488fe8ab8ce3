// kelmora-cli on its kept connections, with its list pages side by side: what it prints is what
// one request after another, each on a new connection, prints, whatever the site does with its
// connections.

#include "check.h"
#include "commands.h"

#include "sample_content.h"
#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holds everything a comparison looks at. The status starts at -1 and is replaced by what the
// command returns.
struct Printed {
    int status = -1;
    std::string out;
    std::string err;

    // EXPECT_EQ compares through this operator, so a difference in the error text alone fails a
    // test as well.
    bool operator==(const Printed &other) const {
        return status == other.status && out == other.out && err == other.err;
    }
};

void PrintTo(const Printed &printed, std::ostream *out) {
    *out << "status " << printed.status << ", out:\n" << printed.out << "err:\n" << printed.err;
}

// Takes any callable that accepts two streams and returns a status. The streams are captured
// apart, so the order of writes between them is not seen.
template <typename Command> Printed printed_by(Command command) {
    Printed printed;
    std::ostringstream out, err;
    printed.status = command(out, err);
    printed.out = out.str();
    printed.err = err.str();
    return printed;
}

// How kelmora-cli read the site before it kept connections: one request after another, each on
// a connection of its own.
site::Client one_by_one(const testsite::Server &server) {
    // This is the reference side of the comparisons. It builds site::Client directly and sets its
    // options by hand, where kept() below goes through cli::site_client.
    site::RequestOptions options = testsite::trusting_test_ca();
    options.refuse_error_status = true;
    return site::Client(server.address(), site::default_headers(), options);
}

// The side under test. Connections are counted per client, so a test that expects reuse has to
// hold on to one client; calling this again starts afresh.
site::Client kept(const testsite::Server &server) {
    return cli::site_client({server.address(), testsite::trusting_test_ca()});
}

Printed numbers(const site::Client &client, cli::Format format = cli::Format::text) {
    return printed_by([&](std::ostream &out, std::ostream &err) {
        return cli::list_numbers(client, format, out, err);
    });
}

Printed messages(const site::Client &client, const std::string &number) {
    return printed_by([&](std::ostream &out, std::ostream &err) {
        return cli::list_messages(client, number, cli::Format::text, out, err);
    });
}

// The check's report without the times, which differ from one run to the next.
nlohmann::json check_report(const site::Client &client) {
    // The status and the error text are dropped here; what the check found is judged from the
    // JSON, whose "verdict" the test looks at.
    std::ostringstream out, err;
    cli::check_site(client, cli::Format::json, out, err);
    nlohmann::json report = nlohmann::json::parse(out.str());
    // Times differ from run to run.
    for (nlohmann::json &page : report["pages"]) {
        page.erase("seconds");
        page.erase("reading_seconds");
    }
    // The entry can be null instead of an object, and erasing a key from null throws in
    // nlohmann::json.
    if (!report["messages"].is_null()) {
        report["messages"].erase("seconds");
        report["messages"].erase("reading_seconds");
    }
    return report;
}

testsite::ServerOptions keeping_open() {
    testsite::ServerOptions options;
    options.keep_alive = true;
    return options;
}

// Taken from the first listing, so the sample content must have at least one.
const std::string number = sample::listings().front().number;

struct SiteCase {
    const char *name;
    bool keeps_connections;
};

void PrintTo(const SiteCase &site_case, std::ostream *out) {
    *out << site_case.name;
}

// gtest builds the fixture anew for each test, so the server's request log and connection count
// start from nothing.
class KeptConnections : public testing::TestWithParam<SiteCase> {
protected:
    // The parameter decides only whether the server keeps connections open; the certificate and
    // the sample content are the same in both cases.
    KeptConnections()
        : server(testsite::cert_path("localhost.pem"), testsite::cert_path("localhost.key"),
                 GetParam().keeps_connections ? keeping_open() : testsite::ServerOptions{}) {
        testsite::serve_sample_site(server);
    }

    testsite::Server server;
};

TEST_P(KeptConnections, NumbersAndMessagesPrintWhatOneRequestAfterAnotherPrints) {
    // The expected output is read first, from the same server, so the two sides can differ only
    // through the client. The status checks below keep two equal failures from passing as
    // agreement.
    const Printed text = numbers(one_by_one(server));
    const Printed json = numbers(one_by_one(server), cli::Format::json);
    const Printed read = messages(one_by_one(server), number);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(read.status, 0) << read.err;
    // Must clear the connection count along with the log: the seven reference requests above would
    // otherwise be part of the totals below.
    server.clear_requests();

    // One client for both rounds. Created inside the loop, it would open new connections in the
    // second round and the count of 3 would not hold.
    const site::Client client = kept(server);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(numbers(client), text);
        EXPECT_EQ(numbers(client, cli::Format::json), json);
        EXPECT_EQ(messages(client, number), read);
    }
    const std::size_t requests = server.requests().size();
    // Each round asks for three list pages as text, three as JSON and one message page: 7
    // requests, 14 in two rounds.
    EXPECT_EQ(requests, 2 * (3 + 3 + 1));
    // Three connections for the pages side by side, used again for everything after them.
    EXPECT_EQ(server.connections(), GetParam().keeps_connections ? 3 : requests);
}

TEST_P(KeptConnections, CheckReportsWhatOneRequestAfterAnotherReports) {
    // Verified as "ok" with a trusted certificate before it serves as the yardstick, so that two
    // broken reports cannot agree with each other.
    const nlohmann::json expected = check_report(one_by_one(server));
    ASSERT_EQ(expected["verdict"], "ok") << expected.dump();
    ASSERT_TRUE(expected["certificate"]["trusted"].get<bool>());
    server.clear_requests();

    const site::Client client = kept(server);
    // The second check runs on the connections, or TLS sessions, of the first.
    EXPECT_EQ(check_report(client), expected);
    EXPECT_EQ(check_report(client), expected);
    // A check reads three list pages and one message page, so two checks make 8 requests. A site
    // that closes after every response needs as many connections.
    EXPECT_EQ(server.requests().size(), 8u);
    // The message page on page 0's connection.
    EXPECT_EQ(server.connections(), GetParam().keeps_connections ? 3 : 8);
}

// No name generator is given, so gtest numbers these tests 0 and 1 and shows the case's name
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(Sites, KeptConnections,
                         testing::Values(SiteCase{"ClosesAfterEveryResponse", false},
                                         SiteCase{"KeepsConnectionsOpen", true}));

// --- A page that fails while the others succeed beside it.

struct PageFault {
    // Counted from 0, as sample::list_page_path takes it. Pages without a fault keep their sample
    // content.
    int page;
    int status; // with an empty body, which is no page even with status 200
    // Holds the reply back and so settles which of the pages requested side by side finishes
    // first.
    std::chrono::milliseconds delay;
};

// The name also becomes the gtest name of the case, so it may hold only letters, digits and
// underscores.
struct FailingCase {
    const char *name;
    std::vector<PageFault> faults;
};

void PrintTo(const FailingCase &failing_case, std::ostream *out) {
    *out << failing_case.name;
}

class FailingPage : public testing::TestWithParam<FailingCase> {};

// The error is not spelled out here: the one-by-one client defines it for each case, and the kept
// client must print the same in both formats, whatever order the replies arrive in.
TEST_P(FailingPage, GivesTheErrorOfOneRequestAfterAnother) {
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"), keeping_open());
    testsite::serve_sample_site(server);
    for (const PageFault &fault : GetParam().faults) {
        testsite::Reply reply;
        reply.status = fault.status;
        reply.delay = fault.delay;
        // Comes after serve_sample_site, because it replaces the good reply already set for that
        // path.
        server.set(sample::list_page_path(fault.page), reply);
    }
    const Printed expected = numbers(one_by_one(server));
    // Makes sure that the faults took effect; otherwise two successful runs would compare equal
    // and prove nothing.
    ASSERT_EQ(expected.status, 3);
    EXPECT_EQ(numbers(kept(server)), expected);
    EXPECT_EQ(numbers(kept(server), cli::Format::json),
              numbers(one_by_one(server), cli::Format::json));
}

// In MiddlePageFailsAfterTheLastOne page 2 answers 500 at once and page 1 answers 404 only after
// 150 ms. A reader that takes the pages in turn meets page 1 first, so reporting whichever failure
// arrives first would print the wrong error.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingPage,
    testing::Values(FailingCase{"MiddlePageFailsLast", {{1, 500, 150ms}}},
                    FailingCase{"MiddlePageFailsAfterTheLastOne", {{1, 404, 150ms}, {2, 500, 0ms}}},
                    FailingCase{"FirstPageFailsAfterTheOthers",
                                {{0, 503, 150ms}, {1, 500, 0ms}, {2, 200, 0ms}}},
                    FailingCase{"MiddlePageIsNoPageWhileTheLastFails",
                                {{1, 200, 100ms}, {2, 500, 0ms}}},
                    FailingCase{"LastPageFailsFirst", {{0, 200, 0ms}, {2, 500, 0ms}}}),
    [](const testing::TestParamInfo<FailingCase> &info) { return info.param.name; });

// --- wait on its kept connection.

std::vector<sample::Message> with_fresh_on_top() {
    // One message goes in at the top and the oldest drops off the end, so the count stays the same
    // and the new message cannot be told by the number of messages.
    std::vector<sample::Message> shown = sample::messages_for(number);
    shown.insert(shown.begin(),
                 {"【淘宝】您的验证码是 482913，5分钟内有效，请勿泄露。", "2026-12-18 08:45:12"});
    shown.pop_back();
    return shown;
}

// Serves the sample page for the first `old` reads, then one with a new message on top.
void serve_new_message_after(testsite::Server &server, std::size_t old) {
    // Shared with the handler, which outlives this call, and atomic because the server may answer
    // on other threads. With `old` 4 the counter reads 0 to 3 for the first four requests, and the
    // fifth gets the new page.
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    server.set_handler(sample::message_page_path(number),
                       [served, old](const httplib::Request &, httplib::Response &response) {
                           response.set_content(
                               (*served)++ < old
                                   ? sample::message_page_html(number)
                                   : sample::message_page_html(number, with_fresh_on_top()),
                               "text/html; charset=utf-8");
                       });
}

// The first read shows what is already there and the fifth brings the new message, so four sleeps
// of 10 s pass: 40 s of the 120 s allowed, and no real time.
TEST(KeptConnectionsWait, PollsOnOneConnectionWhileTheSiteKeepsIt) {
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"), keeping_open());
    serve_new_message_after(server, 4);
    const site::Client client = kept(server);
    // Time that passes only when the wait sleeps.
    auto now = std::chrono::steady_clock::time_point{};
    // Both functions refer to the one local variable, which has to outlive the wait. Sleeping just
    // moves it forward.
    const cli::WaitClock clock{[&now] { return now; },
                               [&now](std::chrono::steady_clock::duration d) { now += d; }};
    std::ostringstream out, err;
    EXPECT_EQ(
        cli::wait_for_message(cli::message_reader(client, number), {10s, 120s}, out, err, clock), 0)
        << err.str();
    EXPECT_EQ(out.str(), with_fresh_on_top().front().content + "\n");
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(server.connections(), 1u);
}

// The site closes the kept connection while the wait sleeps; the next read takes a new one.
TEST(KeptConnectionsWait, ASiteClosingIdleConnectionsBetweenPollsGoesUnseen) {
    // The idle timeout of 1 s has to stay below the 1.5 s between reads. With a shorter interval
    // the connection would still be open at the second read, and the count of 2 below would fail.
    testsite::ServerOptions closing = keeping_open();
    closing.idle_timeout = 1s;
    testsite::Server server(testsite::cert_path("localhost.pem"),
                            testsite::cert_path("localhost.key"), closing);
    serve_new_message_after(server, 1);
    const site::Client client = kept(server);
    std::ostringstream out, err;
    // No clock is passed, so this wait sleeps in real time, as the server's idle timeout needs.
    EXPECT_EQ(cli::wait_for_message(cli::message_reader(client, number), {1500ms, 30s}, out, err),
              0)
        << err.str();
    EXPECT_EQ(out.str(), with_fresh_on_top().front().content + "\n");
    // The whole error text is compared, so a word about the dropped connection would fail the
    // test.
    EXPECT_EQ(err.str(), "kelmora-cli: " + std::to_string(sample::messages_for(number).size()) +
                             " messages on the page; waiting up to 30 s for a new one, reading "
                             "every 1.5 s\n");
    // The first read and the one that finds the message; a repeat reaching the server after the
    // close would make it three.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.connections(), 2u);
}

} // namespace
