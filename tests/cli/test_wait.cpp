/*
 * Drives cli::wait_for_message against a local HTTPS server that plays a scripted series of
 * message pages, and checks the exit status, the printed text, the sleeps and the number of reads.
 * serve() hands out one Page per request and stays on the last; wait() then joins a reader for
 * that page with the options and a clock, writing to the fixture's string streams, so serve() has
 * to come first. Table tests run on a SimulatedClock, which moves only when the wait sleeps, so
 * minutes pass at once. The last three tests use the real clock, because they check real delays.
 */
#include "commands.h"
#include "wait.h"

#include "sample_content.h"
#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Messages = std::vector<sample::Message>;
// One reply of the message page: its messages, or nothing for an empty body, which fails; with
// its status, after the server has stalled for `stall`. A page without `table` has its messages'
// texts but no message table.
struct Page {
    // Not explicit, so that a list of pages can be written straight from message vectors, as in
    // {initial(), with_on_top({fresh})}.
    Page(Messages shown, int status_code = 200, std::chrono::milliseconds stalled = 0ms)
        : messages(std::move(shown)), status(status_code), stall(stalled) {}
    // Lets std::nullopt stand in a list of pages. The status stays 200, so the read fails because
    // of the empty body and not because of an error status.
    Page(std::nullopt_t) {}

    // An empty vector and nullopt differ: the first still gives a whole HTML page, only without
    // messages, the second gives no body at all.
    std::optional<Messages> messages;
    int status = 200;
    // Real time on the server. A SimulatedClock does not notice it, so only the tests on the real
    // clock set it.
    std::chrono::milliseconds stall{0};
    bool table = true;
};

// An error page: the site's notice, with no messages.
const Page unavailable(Messages{}, 503);

// Used both for the path that serve() registers and for the reader in wait(); the two have to
// agree.
const std::string number = "16530021987";
// The 5 of the five minutes is a number as well; the code expected from this message is 482913.
const sample::Message fresh{"【淘宝】您的验证码是 482913，5分钟内有效，请勿泄露。",
                            "2026-12-18 08:45:12"};
// Holds the digits 95338, a phone number, and still must count as a message without a code.
const sample::Message codeless{"【顺丰速运】您的快件已签收，如有疑问请致电 95338。",
                               "2026-12-18 08:44:50"};
// The code is printed without its hyphen, as 731406.
const sample::Message split_code{"Your WhatsApp code: 731-406", "2026-12-18 08:44:50"};
// A carriage return would send the terminal back to overwrite the first code with the second.
const sample::Message overwriting{"Code 111111\rYour bank code is 999999", "2026-12-18 08:46:01"};

// Built on the first call and shared from then on. Returning a reference matters: the table takes
// begin() and end() from two separate calls, and they must belong to the same vector.
const Messages &initial() {
    static const Messages messages = sample::messages_for(number);
    return messages;
}

// The start of the line the wait writes once it has its first good page; tests expect it exactly
// once however many reads follow.
std::string waiting() {
    return std::to_string(initial().size()) + " messages on the page";
}

// The page after new messages came in: they go on top and push as many old rows off the bottom.
Messages with_on_top(const Messages &added) {
    Messages messages = added;
    // Drops as many rows at the bottom as were added on top, so the page keeps its length: with
    // two added, the last two old ones go. `added` must not be longer than initial().
    messages.insert(messages.end(), initial().begin(), initial().end() - added.size());
    return messages;
}

// With `table` false the page is a notice followed by the message texts in plain paragraphs, so
// the texts alone must not be enough for the reader to take it as a message page.
std::string page_html(const Messages &messages, bool table = true) {
    if (table)
        return sample::message_page_html(number, messages);
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n"
                       "<p>访问过于频繁，请稍后再试</p>\n";
    for (const sample::Message &message : messages)
        html += "<p>" + sample::html_escape(message.content) + "</p>\n";
    return html + "</body></html>\n";
}

// A busy site's answer with status 200: a notice, with no message table.
Page without_table(Messages shown) {
    // The status stays 200, which leaves the missing table as the only sign that this is not the
    // real page.
    Page page(std::move(shown));
    page.table = false;
    return page;
}

// The messages with their times as `shown` writes the k-th of them.
template <typename Shown> Messages with_times(Messages messages, Shown shown) {
    // k counts from 0 at the top of the page. The messages came in by value, so the caller's own,
    // such as the shared initial(), keep their times.
    for (std::size_t k = 0; k < messages.size(); ++k)
        messages[k].time = shown(k);
    return messages;
}

std::string minutes_ago(std::size_t minutes) {
    return std::to_string(minutes) + "分钟前";
}

// Time that passes only when the wait sleeps.
struct SimulatedClock {
    // Starts at the clock's epoch; the starting point does not matter, as the cases depend only on
    // how far the time moves.
    std::chrono::steady_clock::time_point now{};
    // Each sleep asked for, in order. The cases compare the whole list, so an extra, missing or
    // shortened sleep shows up.
    std::vector<std::chrono::steady_clock::duration> sleeps;

    // Both functions hold a pointer to this object, so it must outlive the returned clock and stay
    // where it is. Sleeping returns at once and moves `now`: after sleeps of 10, 10 and 5 s it
    // stands at 25 s.
    site::Clock clock() {
        return {[this] { return now; },
                [this](std::chrono::steady_clock::duration duration) {
                    sleeps.push_back(duration);
                    now += duration;
                }};
    }
};

// Searches again from one character after each match, so overlapping matches count as well. An
// empty `part` would match at every position, so a case needs a text that is not empty.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class WaitAgainstSite : public testing::Test {
protected:
    // The client is built from the server's address, so server_ has to be declared, and thereby
    // constructed, before client_.
    WaitAgainstSite()
        : server_(testsite::cert_path("localhost.pem"), testsite::cert_path("localhost.key")),
          client_(cli::site_client({server_.address(), testsite::trusting_test_ca()})) {}

    // Serves the pages in turn, one per request; the last one stays.
    void serve(std::vector<Page> pages) {
        // The handler keeps its own copy of the pages, since it runs after serve() has returned;
        // the counter and the server are reached through `this`.
        server_.set_handler(sample::message_page_path(number),
                            [this, pages](const httplib::Request &, httplib::Response &response) {
                                // The counter goes up by one per request and the index stops at
                                // the last page. With two pages, requests 1, 2 and 3 get pages 0,
                                // 1 and 1. The list must not be empty, or size() - 1 would wrap
                                // round.
                                const Page &page = pages[std::min(served_++, pages.size() - 1)];
                                // The delay comes before the answer is filled in, so to the client
                                // the read is still running.
                                server_.pause(page.stall);
                                response.status = page.status;
                                response.set_content(page.messages
                                                         ? page_html(*page.messages, page.table)
                                                         : std::string(),
                                                     "text/html; charset=utf-8");
                            });
    }

    // Makes a new reader for each call, so a second wait in the same test starts from its own
    // first page. The result is the exit status; the text goes to out_ and err_, which are not
    // cleared between calls.
    int wait(const cli::WaitOptions &options, const site::Clock &clock) {
        return cli::wait_for_message(cli::message_reader(client_, number), options, out_, err_,
                                     clock);
    }

    testsite::Server server_;
    site::Client client_;
    // Atomic because the handler runs on the server's threads, while the test's own thread may set
    // it back to 0 between two waits.
    std::atomic<std::size_t> served_{0};
    std::ostringstream out_;
    std::ostringstream err_;
};

// One scripted wait and everything it should lead to. `pages` are served in order with the last
// repeated, so a single page stands for a site where nothing changes.
struct WaitCase {
    const char *name;
    std::vector<Page> pages;
    // True for --code: print the code alone and pass over messages without one.
    bool code;
    std::chrono::milliseconds timeout;
    int status;
    std::string out;
    // The last sleep is cut to what is left of the timeout: 25 s at an interval of 10 s gives 10,
    // 10 and 5.
    std::vector<std::chrono::steady_clock::duration> sleeps;
    // Requests the server saw. With the 25 s timeout there are three reads, at 0, 10 and 20 s; the
    // final 5 s sleep reaches the deadline and no read follows it.
    std::size_t reads;
    std::string said_once; // on standard error
};

// Puts the case's name into failure messages; it has to stay in the same namespace as WaitCase to
// be found.
void PrintTo(const WaitCase &wait_case, std::ostream *out) {
    *out << wait_case.name;
}

class WaitCases : public WaitAgainstSite, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitCases, ReadEveryIntervalUntilANewMessage) {
    const WaitCase &expected = GetParam();
    serve(expected.pages);
    SimulatedClock time;
    // The interval is 10 s in each case, which is why the expected texts say "10 s". The format is
    // left at its default, plain text.
    const int status = wait({10s, expected.timeout, expected.code}, time.clock());

    EXPECT_EQ(status, expected.status);
    EXPECT_EQ(out_.str(), expected.out);
    EXPECT_EQ(time.sleeps, expected.sleeps);
    EXPECT_EQ(server_.requests().size(), expected.reads);
    // Exactly once: a wait that repeated its notice on each read would fail here, as would one
    // that never gave it.
    EXPECT_EQ(occurrences(err_.str(), expected.said_once), 1u) << err_.str();
}

Messages reversed(Messages messages) {
    std::reverse(messages.begin(), messages.end());
    return messages;
}

// The page with a second copy of its second message under its third.
Messages with_copy_below() {
    // Turns a, b, c, d, ... into a, b, c, b, d, ... and drops the last row to keep the length. It
    // needs at least three messages. The page then holds one more copy of b than before, but below
    // messages already seen, so it must not be reported.
    Messages messages = initial();
    messages.insert(messages.begin() + 3, messages[1]);
    messages.pop_back();
    return messages;
}

// The same rows one minute later: the top one goes from 1分钟前 to 2分钟前, as the first page of that
// case uses k + 1.
const auto one_minute_more = [](std::size_t k) { return minutes_ago(k + 2); };

// The cases fix what counts as new: a message on top of those already seen, even if its text
// repeats an old one. Rows that move, leave, change their time or appear lower down are not new.
// They also fix how failures are treated: a first read that fails or has an error status ends the
// wait with 3, while the same thing later is retried after the interval. A page without a table is
// retried even at the start, and the first page that has one becomes the basis for comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitCases,
    testing::Values(
        WaitCase{"NewMessageOnTop",
                 {initial(), initial(), with_on_top({fresh})},
                 false,
                 120s,
                 0,
                 fresh.content + "\n",
                 {10s, 10s},
                 3,
                 waiting() + "; waiting up to 120 s for a new one, reading every 10 s"},
        WaitCase{"OldMessagesMovingOrLeavingAreNotNew",
                 {initial(), Messages(initial().begin() + 1, initial().end()), reversed(initial()),
                  with_on_top({fresh})},
                 false,
                 120s,
                 0,
                 fresh.content + "\n",
                 {10s, 10s, 10s},
                 4,
                 waiting()},
        WaitCase{"AnExtraCopyOfAMessageIsNew",
                 {initial(), with_on_top({initial().front()})},
                 false,
                 120s,
                 0,
                 initial().front().content + "\n",
                 {10s},
                 2,
                 waiting()},
        WaitCase{"CodeOnly",
                 {initial(), with_on_top({fresh})},
                 true,
                 120s,
                 0,
                 "482913\n",
                 {10s},
                 2,
                 waiting()},
        // The time holds runs of digits too; only the content is searched.
        WaitCase{"NewMessageWithoutCodeIsSkippedOnce",
                 {initial(), with_on_top({codeless}), with_on_top({codeless}),
                  with_on_top({fresh, codeless})},
                 true,
                 120s,
                 0,
                 "482913\n",
                 {10s, 10s, 10s},
                 4,
                 "a new message holds no code: " + codeless.content},
        WaitCase{"CodeInTwoGroups",
                 {initial(), with_on_top({split_code})},
                 true,
                 120s,
                 0,
                 "731406\n",
                 {10s},
                 2,
                 waiting()},
        WaitCase{"NewMessageIsEscaped",
                 {initial(), with_on_top({overwriting})},
                 false,
                 120s,
                 0,
                 "Code 111111\\rYour bank code is 999999\n",
                 {10s},
                 2,
                 waiting()},
        WaitCase{"CodeOfAnOverwritingMessage",
                 {initial(), with_on_top({overwriting})},
                 true,
                 120s,
                 0,
                 "111111\n",
                 {10s},
                 2,
                 waiting()},
        // Only the content tells messages apart.
        WaitCase{"RelativeTimesThatMoveOnAreNotNew",
                 {with_times(initial(), [](std::size_t k) { return minutes_ago(k + 1); }),
                  with_times(initial(), one_minute_more),
                  with_times(with_on_top({fresh}), one_minute_more)},
                 true,
                 120s,
                 0,
                 "482913\n",
                 {10s, 10s},
                 3,
                 waiting()},
        WaitCase{
            "ReformattedTimesAreNotNew",
            {initial(),
             with_times(initial(), [](std::size_t k) { return initial()[k].time.substr(5, 11); })},
            true,
            25s,
            1,
            "",
            {10s, 10s, 5s},
            3,
            "no new message within 25 s"},
        WaitCase{"ACopyBelowTheMessagesSeenIsNotNew",
                 {initial(), with_copy_below()},
                 false,
                 25s,
                 1,
                 "",
                 {10s, 10s, 5s},
                 3,
                 "no new message within 25 s"},
        // The page that later reads are held against holds the message table.
        WaitCase{"APageWithoutTableIsNoStart",
                 {without_table({}), initial()},
                 true,
                 25s,
                 1,
                 "",
                 {10s, 10s, 5s},
                 3,
                 "kelmora-cli: the number's page holds no message table; trying "
                 "again in 10 s\n"},
        WaitCase{"APageWithoutTableLaterIsRetried",
                 {initial(), without_table(initial()), with_on_top({fresh})},
                 false,
                 120s,
                 0,
                 fresh.content + "\n",
                 {10s, 10s},
                 3,
                 "no message table; trying again in 10 s"},
        WaitCase{"FailedReadIsRetried",
                 {initial(), std::nullopt, with_on_top({fresh})},
                 false,
                 120s,
                 0,
                 fresh.content + "\n",
                 {10s, 10s},
                 3,
                 "; trying again in 10 s"},
        WaitCase{"TimesOutWithoutNewMessage",
                 {initial()},
                 false,
                 25s,
                 1,
                 "",
                 {10s, 10s, 5s},
                 3,
                 "no new message within 25 s"},
        WaitCase{"TimeoutZeroReadsOnce",
                 {initial()},
                 false,
                 0s,
                 1,
                 "",
                 {},
                 1,
                 "no new message within 0 s"},
        WaitCase{"ErrorStatusLaterIsRetried",
                 {initial(), unavailable, with_on_top({fresh})},
                 false,
                 120s,
                 0,
                 fresh.content + "\n",
                 {10s, 10s},
                 3,
                 ": HTTP status 503; trying again in 10 s"},
        // The messages shown after an error page at the start are not new.
        WaitCase{"ErrorStatusOnFirstReadEndsTheWait",
                 {unavailable, initial()},
                 true,
                 120s,
                 3,
                 "",
                 {},
                 1,
                 ": HTTP status 503\n"},
        WaitCase{"FailedFirstReadEndsTheWait",
                 {std::nullopt},
                 false,
                 120s,
                 3,
                 "",
                 {},
                 1,
                 std::string("kelmora-cli: GET https://localhost:")}),
    [](const testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.name); });

// Holds only the options and texts that differ between the JSON cases; pages, interval and timeout
// are the same for all and are set in the test body.
struct JsonWaitCase {
    const char *name;
    bool code;
    // The message that comes in first. It is on top at the second read and lies under `fresh` at
    // the third.
    sample::Message added;
    std::string out;
};

void PrintTo(const JsonWaitCase &wait_case, std::ostream *out) {
    *out << wait_case.name;
}

class JsonWait : public WaitAgainstSite, public testing::WithParamInterface<JsonWaitCase> {};

TEST_P(JsonWait, PrintsTheNewMessageAsOneObject) {
    // The third page is reached only if the wait passes over `added`. So a case that expects
    // `added` ends at the second read, and one that expects `fresh` shows that the message was
    // skipped.
    serve({initial(), with_on_top({GetParam().added}), with_on_top({fresh, GetParam().added})});
    SimulatedClock time;
    const int status = wait({10s, 120s, GetParam().code, cli::Format::json}, time.clock());
    EXPECT_EQ(status, cli::exit_status::done);
    // Compares the whole text: one object and not an array, with its keys in order, an indent of
    // two spaces and a newline at the end.
    EXPECT_EQ(out_.str(), GetParam().out);
}

// The first two cases differ in the message: a code is given without its hyphen, a missing one as
// null. The third has the same message as the second but asks for codes only, so the output is
// `fresh` in full, not just its code.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonWait,
    testing::Values(JsonWaitCase{"WithItsCode", false, split_code,
                                 "{\n"
                                 "  \"content\": \"Your WhatsApp code: 731-406\",\n"
                                 "  \"time\": \"2026-12-18 08:44:50\",\n"
                                 "  \"code\": \"731406\"\n"
                                 "}\n"},
                    JsonWaitCase{"WithoutCodeAsNull", false, codeless,
                                 "{\n"
                                 "  \"content\": \"" +
                                     codeless.content +
                                     "\",\n"
                                     "  \"time\": \"2026-12-18 08:44:50\",\n"
                                     "  \"code\": null\n"
                                     "}\n"},
                    // With --code, a message without one is skipped as in the text output.
                    JsonWaitCase{"CodeOnlySkipsTheCodeless", true, codeless,
                                 "{\n"
                                 "  \"content\": \"" +
                                     fresh.content +
                                     "\",\n"
                                     "  \"time\": \"" +
                                     fresh.time +
                                     "\",\n"
                                     "  \"code\": \"482913\"\n"
                                     "}\n"}),
    [](const testing::TestParamInfo<JsonWaitCase> &info) { return std::string(info.param.name); });

// A code word of the user's own counts for --code and for the JSON code alike.
TEST_F(WaitAgainstSite, OwnCodeWordsMarkTheCode) {
    // Two candidates: 7780 follows the added word 口令, and 482913 is there as the wrong answer.
    const sample::Message own{"登录口令 7780，备用 482913", "2026-12-18 08:44:50"};
    serve({initial(), with_on_top({own})});
    SimulatedClock time;
    cli::WaitOptions options{10s, 120s, true};
    options.code_words = {"口令"};
    EXPECT_EQ(wait(options, time.clock()), cli::exit_status::done);
    EXPECT_EQ(out_.str(), "7780\n");

    // Starts the pages over. Otherwise the second wait would get the page with `own` as its first,
    // take it as already there and find nothing new.
    served_ = 0;
    // Empties the text of the first run, so the JSON check below sees only the second.
    out_.str("");
    options.code = false;
    options.format = cli::Format::json;
    EXPECT_EQ(wait(options, time.clock()), cli::exit_status::done);
    EXPECT_NE(out_.str().find("\"code\": \"7780\""), std::string::npos) << out_.str();
}

// The server answers only after the timeout; without a bound the new message would be taken.
TEST_F(WaitAgainstSite, AReadStillRunningAtTheTimeoutIsCutShort) {
    // The first page comes at once and the second is held back for 10 s, far past the timeout of
    // 500 ms, so the deadline falls in the middle of a read.
    serve({initial(), Page(with_on_top({fresh}), 200, 10s)});
    // Needs the real clock: simulated time would stand still during the stalled read and the
    // deadline would never come.
    const int status = wait({5ms, 500ms, false}, site::Clock::real());
    EXPECT_EQ(status, cli::exit_status::timed_out);
    EXPECT_EQ(out_.str(), "");
    // The timeout is given in seconds with a fraction where needed: 500 ms reads as 0.5 s.
    EXPECT_EQ(occurrences(err_.str(), "no new message within 0.5 s"), 1u) << err_.str();
    // A read cut off by the deadline ends the wait and must not be announced as a failure to be
    // retried.
    EXPECT_EQ(occurrences(err_.str(), "trying again"), 0u) << err_.str();
}

TEST_F(WaitAgainstSite, AFirstReadStillRunningAtTheTimeoutIsATimeOut) {
    // Even the first page is late. A first read that fails gives status 3, but one that is merely
    // cut off by the deadline counts as a time-out.
    serve({Page(initial(), 200, 10s)});
    const int status = wait({5ms, 300ms, false}, site::Clock::real());
    EXPECT_EQ(status, cli::exit_status::timed_out);
    // Compares all of standard error: no count of messages comes before the notice, since no page
    // ever arrived.
    EXPECT_EQ(err_.str(), "kelmora-cli: no new message within 0.3 s\n");
}

TEST_F(WaitAgainstSite, SleepsForRealWithShortIntervals) {
    // Sleeps really pass here, so the interval is 5 ms to keep the test short. The 60 s are only
    // an upper bound, as the wait ends at the third page.
    serve({initial(), initial(), with_on_top({fresh})});
    const int status = wait({5ms, 60s, true}, site::Clock::real());
    EXPECT_EQ(status, cli::exit_status::done);
    EXPECT_EQ(out_.str(), "482913\n");
    // One read per page, and none after the new message was found.
    EXPECT_EQ(server_.requests().size(), 3u);
}

} // namespace
