// Runs the kelmora-cli program itself against the sample site on loopback.

#include "output.h"
#include "site/messages/one_time_code.h"
#include "site/net/http.h"
#include "site/text/escape.h"

#include "run_program.h"
#include "sample_content.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsite::Outcome;

// Each setting is a "NAME=value" string. Most tests come here through run(), which fills in the
// sample site's settings; those that need another site address or CA file call this directly.
Outcome run_cli(const std::vector<std::string> &args, const std::vector<std::string> &settings) {
    return testsite::run_program(KELMORA_CLI_PATH, args, settings);
}

// Builds the expected JSON for the first `count` listings in page order. The id is counted over
// the whole output and starts at 1, so it does not start again on the next page. ordered_json
// keeps the keys in the order written here, which lets a test compare the dumped text as well as
// the parsed value.
nlohmann::ordered_json listings_json(std::size_t count) {
    auto array = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const sample::Listing &listing = sample::listings().at(i);
        array.push_back({{"id", i + 1},
                         {"number", listing.number},
                         {"status", listing.status},
                         {"country", listing.country}});
    }
    return array;
}

// Builds the expected text rows: id, number, status and country with tabs between them. The fields
// go through the same site::escaped the program's sources use, so what the escaping itself looks
// like is pinned by the tests that spell out their output as literals.
std::string listings_text(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const sample::Listing &listing = sample::listings().at(i);
        text += std::to_string(i + 1) + "\t" + site::escaped(listing.number) + "\t" +
                site::escaped(listing.status) + "\t" + site::escaped(listing.country) + "\n";
    }
    return text;
}

// One row per message, content before time. No messages give an empty string, so the program is
// expected to print nothing at all for such a number.
std::string messages_text(const std::vector<sample::Message> &messages) {
    std::string text;
    for (const sample::Message &message : messages)
        text += site::escaped(message.content) + "\t" + site::escaped(message.time) + "\n";
    return text;
}

// The expected code comes from site::find_one_time_code with its default words, so this suits only
// runs without --code-word. Both branches of the conditional are ordered_json because the two
// sides need one type; the default-built one is JSON null, for a message without a code.
std::string messages_json(const std::vector<sample::Message> &messages) {
    auto array = nlohmann::ordered_json::array();
    for (const sample::Message &message : messages) {
        const std::optional<std::string> code = site::find_one_time_code(message.content);
        array.push_back(
            {{"content", message.content},
             {"time", message.time},
             {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}});
    }
    return array.dump(2, ' ', false) + "\n";
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own server,
// the full sample site and an empty request log. A page that one test replaces does not reach the
// next.
class ProgramAgainstSite : public testing::Test {
protected:
    // The sample pages are registered first, so a test that calls server_.set for one of their
    // paths afterwards replaces that page and leaves the others as they were.
    ProgramAgainstSite()
        : server_(testsite::cert_path("localhost.pem"), testsite::cert_path("localhost.key")) {
        testsite::serve_sample_site(server_);
    }

    // The order matters: ExitStatus overwrites entry 0 to change the site and entry 1 to change
    // the CA file.
    std::vector<std::string> site_settings() const {
        return {"KELMORA_SITE=" + server_.address(),
                "SSL_CERT_FILE=" + testsite::cert_path("ca.pem")};
    }

    Outcome run(const std::vector<std::string> &args) const {
        return run_cli(args, site_settings());
    }

    // Takes the paths in the order of the server's log. For the list pages that order can differ
    // from run to run, so tests of `numbers` compare the sorted form instead.
    std::vector<std::string> paths_asked() const {
        std::vector<std::string> paths;
        for (const testsite::LoggedRequest &request : server_.requests())
            paths.push_back(request.path);
        return paths;
    }

    // The paths asked for, in the order of their names: the list pages come side by side.
    std::vector<std::string> sorted_paths_asked() const {
        std::vector<std::string> paths = paths_asked();
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The target keeps the percent-encoding the program sent, so a test can check the exact bytes
    // of an argument on the wire.
    std::vector<std::string> targets_asked() const {
        std::vector<std::string> targets;
        for (const testsite::LoggedRequest &request : server_.requests())
            targets.push_back(request.target);
        return targets;
    }

    testsite::Server server_;
};

// The requests may arrive in any order, but the rows must not: the output is compared as it
// stands, and only the paths are sorted first.
TEST_F(ProgramAgainstSite, NumbersAsTextAreTheThreePagesInOrder) {
    const Outcome outcome = run({"numbers"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, listings_text(sample::listings().size()));
    EXPECT_EQ(outcome.err, "");
    // Comparing the full list also shows that no page is asked for twice and that no fourth page
    // is tried.
    EXPECT_EQ(sorted_paths_asked(),
              (std::vector<std::string>{"/dl/0.html", "/dl/1.html", "/dl/2.html"}));
    for (const testsite::LoggedRequest &request : server_.requests())
        EXPECT_EQ(request.header("User-Agent"), site::default_headers().at("User-Agent"));
}

TEST_F(ProgramAgainstSite, NumbersAsJson) {
    const Outcome outcome = run({"numbers", "--json"});
    EXPECT_EQ(outcome.status, 0);
    // Compares the text and not the parsed value, which pins the key order, the indentation and
    // the closing newline too.
    EXPECT_EQ(outcome.out, listings_json(sample::listings().size()).dump(2, ' ', false) + "\n");
    EXPECT_EQ(outcome.err, "");
}

// Page 0 is good, page 1 answers 500 and page 2 is good again. The output must stop at the gap:
// page 0's listings are printed, page 2's are held back even if they arrived, and the exit status
// is 3.
TEST_F(ProgramAgainstSite, NumbersKeepWhatCameBeforeAFailedPage) {
    server_.set(sample::list_page_path(1), testsite::Reply{500, "", "text/html", {}});
    const std::size_t first_page = sample::listings_on_page(0).size();

    const Outcome text = run({"numbers"});
    EXPECT_EQ(text.status, 3);
    EXPECT_EQ(text.out, listings_text(first_page));
    // Only the start of the message is compared; the reason after the colon is left open here.
    EXPECT_NE(text.err.find("kelmora-cli: GET " + server_.address() + "/dl/1.html: "),
              std::string::npos)
        << text.err;

    const Outcome json = run({"numbers", "--json"});
    EXPECT_EQ(json.status, 3);
    // Parsing shows that the array is closed properly even though the run failed, so a reader of
    // the JSON gets a valid document with the first page's listings.
    EXPECT_EQ(nlohmann::ordered_json::parse(json.out), listings_json(first_page));
    // Page 2 is asked for beside the others, and dropped, unanswered if it still runs.
    std::vector<std::string> before_the_failure = sorted_paths_asked();
    // Over the two runs page 2 may be in the log zero, one or two times, depending on how far its
    // request got. Taking it out leaves a list that does not depend on timing.
    before_the_failure.erase(
        std::remove(before_the_failure.begin(), before_the_failure.end(), "/dl/2.html"),
        before_the_failure.end());
    // Two runs, text and JSON, ask for pages 0 and 1 once each; sorting puts the equal paths side
    // by side.
    EXPECT_EQ(before_the_failure,
              (std::vector<std::string>{"/dl/0.html", "/dl/0.html", "/dl/1.html", "/dl/1.html"}));
}

// A page that libxml2 would read only in part fails as a refused page does.
TEST_F(ProgramAgainstSite, APageNestedTooDeepIsAFailedRead) {
    // 5000 open elements are well past the limit of 4096 that the error message names.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    std::string page = sample::list_page_html(1);
    const std::string body = "<body class=\"layui-layout-body\">";
    // The divs go in straight after the opening body tag, so the page's listings lie below all of
    // them. The tag must match the one in sample::list_page_html to the letter, since the position
    // is worked out from it.
    page.insert(page.find(body) + body.size(), deep);
    // Status 200 and a full set of listings leave the nesting as the one reason for the read to
    // fail.
    server_.set(sample::list_page_path(1),
                testsite::Reply{200, page, "text/html; charset=utf-8", {}});

    const Outcome numbers = run({"numbers"});
    EXPECT_EQ(numbers.status, 3);
    EXPECT_EQ(numbers.out, listings_text(sample::listings_on_page(0).size()));
    EXPECT_EQ(numbers.err, "kelmora-cli: GET " + server_.address() +
                               "/dl/1.html: the page nests elements more than 4096 deep\n");
}

// The window reads whatever body comes back; kelmora-cli takes an error status for a failed read,
// even when the error page holds what looks like listings or messages.
TEST_F(ProgramAgainstSite, AnErrorStatusIsAFailedRead) {
    const std::string number = sample::listings().front().number;
    // Both error replies carry the same bodies as the good pages, so a program that looked at the
    // body alone would print them and exit with 0.
    server_.set(sample::list_page_path(1),
                testsite::Reply{503, sample::list_page_html(1), "text/html; charset=utf-8", {}});
    server_.set(
        sample::message_page_path(number),
        testsite::Reply{404, sample::message_page_html(number), "text/html; charset=utf-8", {}});

    const Outcome numbers = run({"numbers"});
    EXPECT_EQ(numbers.status, 3);
    EXPECT_EQ(numbers.out, listings_text(sample::listings_on_page(0).size()));
    EXPECT_EQ(numbers.err,
              "kelmora-cli: GET " + server_.address() + "/dl/1.html: HTTP status 503\n");

    const std::string message_error = "kelmora-cli: GET " + server_.address() +
                                      sample::message_page_path(number) + ": HTTP status 404\n";
    // A failed read of messages prints nothing on standard output, not even an empty array, so "no
    // messages" and "could not read" stay apart.
    const Outcome messages = run({"messages", number, "--json"});
    EXPECT_EQ(messages.status, 3);
    EXPECT_EQ(messages.out, "");
    EXPECT_EQ(messages.err, message_error);

    // With a timeout of 0 the wait still reads once. That read fails, so the status is 3; the same
    // options on a good page give 1, as the WaitTimesOut case shows.
    const Outcome wait = run({"wait", number, "--timeout", "0"});
    EXPECT_EQ(wait.status, 3);
    EXPECT_EQ(wait.err, message_error);
}

#ifdef __linux__
// Three requests, and the CA file is opened once, by the check at start-up.
TEST_F(ProgramAgainstSite, NumbersReadTheCaFileOnce) {
    // The program gets a private copy of the CA file, so opens of the shared one by anything else
    // are not counted. The watch is added after the copy is written, which keeps the copying
    // itself out of the count.
    const testsite::ScratchDir dir;
    const std::string ca_file = dir.path() + "/ca.pem";
    testsite::write_file(ca_file, testsite::read_file(testsite::cert_path("ca.pem")));
    // IN_NONBLOCK lets the reading loop below end once the queue is empty, where a blocking read
    // would hang. IN_CLOEXEC keeps the descriptor from being inherited by the program under test.
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    // Closes as well: inotify would merge opens that follow one another unread.
    ASSERT_GE(inotify_add_watch(events, ca_file.c_str(), IN_OPEN | IN_CLOSE), 0);

    const Outcome outcome =
        run_cli({"numbers"}, {"KELMORA_SITE=" + server_.address(), "SSL_CERT_FILE=" + ca_file});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Without three requests the count of opens would prove little: a program that loaded the file
    // for each request would show it only when there are several.
    EXPECT_EQ(server_.requests().size(), 3u);

    int opens = 0;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    // The program has ended by now, so its events are all queued. One read may return several of
    // them, and the inner loop walks through the bytes received.
    while ((got = read(events, buffer, sizeof buffer)) > 0)
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The close events are there to keep opens from merging and count as 0 here.
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            // An event is a fixed header followed by `len` bytes of name, so the step has to
            // include both. For an open and a close without names, 16 bytes each, `got` is 32 and
            // `at` goes 0, 16, 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    close(events);
    EXPECT_EQ(opens, 1);
}
#endif

// The parameter is the phone number. It is both the program's argument and the key to the expected
// messages.
class MessagesOfNumber : public ProgramAgainstSite,
                         public testing::WithParamInterface<std::string> {};

TEST_P(MessagesOfNumber, AreEveryRowInBothFormats) {
    const std::vector<sample::Message> messages = sample::messages_for(GetParam());

    const Outcome text = run({"messages", GetParam()});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, messages_text(messages));
    EXPECT_EQ(text.err, "");

    // Here --json stands before the number, in other tests after it, so both orders are held to
    // work.
    const Outcome json = run({"messages", "--json", GetParam()});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, messages_json(messages));
    EXPECT_EQ(json.err, "");
    // Every sample message holds a code, and the empty content cell none.
    for (const nlohmann::json &entry : nlohmann::json::parse(json.out))
        EXPECT_EQ(entry.at("code").is_string(), !entry.at("content").get<std::string>().empty())
            << entry.dump();
}

// More than 20 messages, multi-line messages, an empty content cell, and none at all.
INSTANTIATE_TEST_SUITE_P(Sample, MessagesOfNumber,
                         testing::Values("16530021987", "12025550143", "85291234567",
                                         "33612345678"));

TEST_F(ProgramAgainstSite, MessagesKeepQuotesBackslashesTabsAndChinese) {
    // The backslash before the n is a character of its own in this content, not a line feed; the
    // one control character is the tab before the Chinese words.
    const std::string content = "say \"hi\" \\ C:\\sms\\n\t验证码 & <你好>";
    server_.set(
        "/message/escapes.html",
        testsite::Reply{200,
                        sample::message_page_html("escapes", {{content, "2026-12-18 08:41:07"}}),
                        "text/html; charset=utf-8",
                        {}});

    const Outcome json = run({"messages", "escapes", "--json"});
    EXPECT_EQ(json.status, 0);
    // This expectation is made by the same JSON library, so the literal in the next check pins
    // what the escapes look like: quotes, backslashes and the tab are escaped, while &, < and the
    // Chinese stay as they are.
    EXPECT_EQ(json.out, messages_json({{content, "2026-12-18 08:41:07"}}));
    EXPECT_NE(json.out.find(R"("say \"hi\" \\ C:\\sms\\n\t验证码 & <你好>")"), std::string::npos)
        << json.out;

    const Outcome text = run({"messages", "escapes"});
    // In text the quotes stay bare, each backslash is doubled and the tab inside the content
    // becomes \t. The one raw tab left is the separator before the time, so a row can still be
    // split on tabs.
    EXPECT_EQ(text.out, "say \"hi\" \\\\ C:\\\\sms\\\\n\\t验证码 & <你好>\t2026-12-18 08:41:07\n");
}

// Code words of the user's own reach the JSON code, and only where given.
TEST_F(ProgramAgainstSite, MessagesTakeOwnCodeWords) {
    // The first message holds two numbers: the default words lead to 482913, the added word 口令 to
    // 7780. The second has no code by the default words and gets K4T9WZ from its own.
    const std::vector<sample::Message> messages{
        {"登录口令 7780，备用 482913", "2026-12-18 08:41:07"},
        {"Acme PASSPHRASE: K4T9WZ", "2026-12-18 08:40:00"}};
    server_.set("/message/own.html", testsite::Reply{200,
                                                     sample::message_page_html("own", messages),
                                                     "text/html; charset=utf-8",
                                                     {}});

    // Runs the program, expects success and returns the code of each message in page order, with
    // JSON null where there is none.
    const auto codes = [&](const std::vector<std::string> &args) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<nlohmann::json> found;
        for (const nlohmann::json &entry : nlohmann::json::parse(outcome.out))
            found.push_back(entry.at("code"));
        return found;
    };
    EXPECT_EQ(codes({"messages", "own", "--json"}),
              (std::vector<nlohmann::json>{"482913", nullptr}));
    // The option may be given more than once, and "passphrase" matches the message's PASSPHRASE,
    // so case does not count.
    EXPECT_EQ(
        codes({"messages", "own", "--json", "--code-word", "口令", "--code-word", "passphrase"}),
        (std::vector<nlohmann::json>{"7780", "K4T9WZ"}));
    // The option without its value is a usage error, status 2.
    EXPECT_EQ(run({"messages", "own", "--code-word"}).status, 2);
}

// On Windows the arguments come from the wide command line, whatever the ANSI code page.
TEST_F(ProgramAgainstSite, AChineseArgumentArrivesAsUtf8) {
    // The outcome is ignored on purpose: what counts is the request that went out, whether or not
    // the page exists.
    run({"messages", "号码"});
    // 号 is E5 8F B7 and 码 is E7 A0 81 in UTF-8. An argument taken in another code page would give
    // other bytes here.
    EXPECT_EQ(targets_asked(), (std::vector<std::string>{"/message/%E5%8F%B7%E7%A0%81.html"}));
}

// Control bytes in attribute values, where numbers and countries come from, are read as U+FFFD;
// DEL, which passes through, is escaped.
TEST_F(ProgramAgainstSite, NumbersWriteNoControlToTheTerminal) {
    // The number is split into two literals because a hex escape takes in every hex digit after
    // it: joined, \x7F would swallow the digits that follow.
    const sample::Listing hostile{"165\x1B[2J\x7F"
                                  "30021987",
                                  "在线", "中国\x1B]0;owned\x07"};
    server_.set(
        sample::list_page_path(0),
        testsite::Reply{
            200, sample::list_page_html(0, {{hostile, "cn", 3}}), "text/html; charset=utf-8", {}});
    // Pages 1 and 2 are served without listings, so the hostile one is the only row. An empty page
    // does not make `numbers` fail, hence status 0 below.
    server_.set(sample::list_page_path(1), testsite::Reply{200, "<p></p>", "text/html", {}});
    server_.set(sample::list_page_path(2), testsite::Reply{200, "<p></p>", "text/html", {}});

    const Outcome text = run({"numbers"});
    EXPECT_EQ(text.status, 0);
    // ESC and BEL arrive as U+FFFD, and DEL is written out as the four characters \x7F. What is
    // left of the sequences, such as [2J, is plain text to a terminal.
    EXPECT_EQ(text.out, "1\t165�[2J\\x7F30021987\t在线\t中国�]0;owned�\n");

    const Outcome json = run({"numbers", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos) << json.out;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    // After parsing, the number holds the DEL character itself; the spelled-out \x7F belongs to
    // the text output alone.
    EXPECT_EQ(parsed.at(0).at("number"), "165�[2J\x7F"
                                         "30021987");
    EXPECT_EQ(parsed.at(0).at("country"), "中国�]0;owned�");
}

TEST_F(ProgramAgainstSite, NumbersWarnOfAPageWhoseListsDoNotLineUp) {
    std::vector<sample::Card> cards;
    for (const sample::Listing &listing : sample::listings_on_page(1))
        cards.push_back({listing, "cn", 3});
    // Blanking the last card's status leaves page 1 with 9 statuses beside 10 numbers, the counts
    // the warning quotes.
    cards.back().listing.status.clear();
    server_.set(sample::list_page_path(1),
                testsite::Reply{200, sample::list_page_html(1, cards), "text/html", {}});

    // Listings that do not line up are a warning and not a failure: the exit status stays 0. Only
    // the front of the output is compared, 10 rows of page 0 and 9 of page 1, since the rows of
    // page 2 follow.
    const Outcome outcome = run({"numbers"});
    EXPECT_EQ(outcome.status, 0);
    // The pairing by position stays: page 1 gives as many listings as its shortest list.
    EXPECT_EQ(outcome.out.substr(0, listings_text(sample::listings_per_page + 9).size()),
              listings_text(sample::listings_per_page + 9));
    EXPECT_EQ(outcome.err, "kelmora-cli: warning: " + server_.address() +
                               "/dl/1.html lists 10 numbers, 9 statuses, 10 links and 10 "
                               "countries; its listings may be paired with the wrong status or "
                               "country\n");
}

TEST_F(ProgramAgainstSite, CheckExitsWithItsVerdict) {
    const Outcome healthy = run({"check"});
    EXPECT_EQ(healthy.status, 0) << healthy.err;
    // The leading newline requires the verdict to start a line of its own, after at least one line
    // before it.
    EXPECT_NE(healthy.out.find("\nok: 30 numbers on 3 list pages"), std::string::npos)
        << healthy.out;
    EXPECT_EQ(healthy.err, "");

    // A page that answers 200 but holds no listings is a changed layout for `check`, status 4,
    // though `numbers` accepts such a page.
    server_.set(sample::list_page_path(2), testsite::Reply{200, "<p>gone</p>", "text/html", {}});
    const Outcome changed = run({"check", "--json"});
    EXPECT_EQ(changed.status, 4);
    EXPECT_EQ(nlohmann::json::parse(changed.out).at("verdict"), "layout");

    // Replaces the reply set above. An error status is a failed read, so the result is 3 and not
    // the layout verdict.
    server_.set(sample::list_page_path(2), testsite::Reply{503, "<p>busy</p>", "text/html", {}});
    const Outcome failing = run({"check"});
    EXPECT_EQ(failing.status, 3);
    EXPECT_EQ(failing.err,
              "kelmora-cli: GET " + server_.address() + "/dl/2.html: HTTP status 503\n");
}

// sample_site leaves site_settings() alone; each of the others swaps one entry, the site's address
// or the CA file.
enum class Setting { sample_site, plain_http, untrusted_ca };

struct StatusCase {
    const char *name;
    std::vector<std::string> args;
    Setting setting;
    int status;
    bool answered; // whether the site answered a request
    // The start of standard output; an empty string means that nothing may be printed.
    std::string out;
    // A part of standard error. An empty string is found in any text, so it sets no condition.
    std::string err_part;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const StatusCase &status_case, std::ostream *out) {
    *out << status_case.name;
}

class ExitStatus : public ProgramAgainstSite, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, Table) {
    const StatusCase &expected = GetParam();
    std::vector<std::string> settings = site_settings();
    // The address is only there to be refused: the cases with this setting expect no request to be
    // answered.
    if (expected.setting == Setting::plain_http)
        settings[0] = "KELMORA_SITE=http://x";
    if (expected.setting == Setting::untrusted_ca)
        settings[1] = "SSL_CERT_FILE=" + testsite::cert_path("untrusted.pem");

    const Outcome outcome = run_cli(expected.args, settings);
    EXPECT_EQ(outcome.status, expected.status) << outcome.err;
    // An empty prefix would match any output, so the case of no output needs its own comparison.
    if (expected.out.empty()) {
        EXPECT_EQ(outcome.out, "");
    } else {
        EXPECT_EQ(outcome.out.substr(0, expected.out.size()), expected.out);
    }
    EXPECT_NE(outcome.err.find(expected.err_part), std::string::npos) << outcome.err;
    // A connection refused over its certificate never gets as far as a request, so
    // UntrustedCertificate expects status 3 with an empty log.
    EXPECT_EQ(!server_.requests().empty(), expected.answered);
}

// The statuses here are 0 for done, 1 for a wait that ran out, 2 for wrong usage or settings and 3
// for a failed read. Help and Version run with the plain-http address that makes PlainHttpSite
// fail with 2, which shows that they do not depend on a usable site. The case names become part of
// the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    testing::Values(
        StatusCase{"Help",
                   {"--help"},
                   Setting::plain_http,
                   0,
                   false,
                   "usage: kelmora-cli numbers [--json]\n",
                   ""},
        StatusCase{"Version",
                   {"--version"},
                   Setting::plain_http,
                   0,
                   false,
                   "kelmora-cli " KELMORA_VERSION "\n",
                   ""},
        StatusCase{"NoCommand",
                   {},
                   Setting::sample_site,
                   2,
                   false,
                   "",
                   "kelmora-cli: no command given\nTry 'kelmora-cli --help'.\n"},
        StatusCase{"ImpoliteInterval",
                   {"wait", "16530021987", "--interval", "2"},
                   Setting::sample_site,
                   2,
                   false,
                   "",
                   "at least 3 seconds"},
        StatusCase{
            "PlainHttpSite", {"numbers"}, Setting::plain_http, 2, false, "", "kelmora-cli: "},
        StatusCase{"UntrustedCertificate",
                   {"numbers"},
                   Setting::untrusted_ca,
                   3,
                   false,
                   "",
                   "kelmora-cli: GET https://localhost:"},
        StatusCase{"PageWithoutDocument",
                   {"messages", "000"},
                   Setting::sample_site,
                   3,
                   true,
                   "",
                   "/message/000.html: "},
        StatusCase{"WaitFirstReadFails",
                   {"wait", "000"},
                   Setting::sample_site,
                   3,
                   true,
                   "",
                   "/message/000.html: "},
        StatusCase{"WaitTimesOut",
                   {"wait", "16530021987", "--timeout", "0"},
                   Setting::sample_site,
                   1,
                   true,
                   "",
                   "no new message within 0 s"}),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

} // namespace
