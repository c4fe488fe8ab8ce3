/*
 * Two tables drive the command-line parser, one of argument lists it must understand and one of
 * lists it must refuse. An accepted row carries the whole expected result, so a row also proves
 * that what was not given keeps its default. A refused row holds just the arguments, as
 * cli::UsageError is the one outcome it allows. Each row runs as a test of its own, through a
 * fixture that adds no state. A last test searches the usage text for the words a user needs.
 */
#include "arguments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Command = cli::Arguments::Command;

// One row: the arguments without the program's name, then the result expected from them. Rows are
// filled by position, so a new field has to match the order here. The durations are in
// milliseconds, and the table's seconds convert to them without loss.
struct Accepted {
    std::vector<std::string> args;
    Command command;
    cli::Format format;
    std::string number;
    std::chrono::milliseconds interval;
    std::chrono::milliseconds timeout;
    bool code;
};

class AcceptedArguments : public testing::TestWithParam<Accepted> {};

// The fields are compared one by one with EXPECT_EQ, so a wrong row shows each field that differs.
// Interval and timeout are compared for commands that never wait too, where they must still be 10
// s and 120 s.
TEST_P(AcceptedArguments, AreUnderstood) {
    const Accepted &expected = GetParam();
    const cli::Arguments parsed = cli::parse_arguments(expected.args);
    EXPECT_EQ(parsed.command, expected.command);
    EXPECT_EQ(parsed.format, expected.format);
    EXPECT_EQ(parsed.number, expected.number);
    EXPECT_EQ(parsed.wait.interval, expected.interval);
    EXPECT_EQ(parsed.wait.timeout, expected.timeout);
    EXPECT_EQ(parsed.wait.code, expected.code);
}

constexpr auto text = cli::Format::text;
constexpr auto json = cli::Format::json;

// Options may stand before or after the number, and the number is kept as typed: "+44 7700" keeps
// its plus and space. Times are in seconds and may have a fraction, so "2.5" gives 2500 ms; a
// timeout of 0 and an interval of 1000000 are still accepted. Help and version win over an unknown
// command and over options before them, whose values are dropped: after "--interval 1 -V" the
// interval is still 10 s. Where both are asked for, the first one counts.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedArguments,
    testing::Values(
        Accepted{{"numbers"}, Command::numbers, text, "", 10s, 120s, false},
        Accepted{{"numbers", "--json"}, Command::numbers, json, "", 10s, 120s, false},
        Accepted{{"messages", "447700900123"},
                 Command::messages,
                 text,
                 "447700900123",
                 10s,
                 120s,
                 false},
        Accepted{{"messages", "--json", "+44 7700"},
                 Command::messages,
                 json,
                 "+44 7700",
                 10s,
                 120s,
                 false},
        Accepted{{"wait", "12025550143"}, Command::wait, text, "12025550143", 10s, 120s, false},
        Accepted{{"wait", "--code", "12025550143", "--timeout", "2.5", "--interval", "3"},
                 Command::wait,
                 text,
                 "12025550143",
                 3s,
                 2500ms,
                 true},
        Accepted{{"wait", "--json", "12025550143", "--code"},
                 Command::wait,
                 json,
                 "12025550143",
                 10s,
                 120s,
                 true},
        Accepted{{"wait", "1", "--timeout", "0", "--interval", "1000000"},
                 Command::wait,
                 text,
                 "1",
                 1'000'000s,
                 0s,
                 false},
        Accepted{{"check"}, Command::check, text, "", 10s, 120s, false},
        Accepted{{"check", "--json"}, Command::check, json, "", 10s, 120s, false},
        Accepted{{"profile"}, Command::profile, text, "", 10s, 120s, false},
        Accepted{{"--help"}, Command::help, text, "", 10s, 120s, false},
        Accepted{{"wait", "-h"}, Command::help, text, "", 10s, 120s, false},
        Accepted{{"--version"}, Command::version, text, "", 10s, 120s, false},
        Accepted{{"-V"}, Command::version, text, "", 10s, 120s, false},
        Accepted{{"bogus", "--interval", "1", "-V"}, Command::version, text, "", 10s, 120s, false},
        Accepted{{"--version", "--help"}, Command::version, text, "", 10s, 120s, false},
        Accepted{{"-h", "--version"}, Command::help, text, "", 10s, 120s, false},
        Accepted{
            {"bogus", "--interval", "1", "--help"}, Command::help, text, "", 10s, 120s, false}));

// The parameter is the bare argument list. An empty list is a row too, for a program started with
// no command.
class RefusedArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RefusedArguments, AreBadUsage) {
    EXPECT_THROW(cli::parse_arguments(GetParam()), cli::UsageError);
}

// Several rows sit just past a limit: an interval of 2.999 fails where 3 is accepted above, and a
// timeout of 1000000.5 goes over the million. "1e3", "inf" and "5s" are forms that the C library's
// number parsing would take in whole or in part, so they show that plain decimals are required.
// The others give a command too few or too many numbers, or an option that belongs to another
// command, such as "--timeout" with check.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedArguments,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"bogus"},
                    std::vector<std::string>{"--json"},
                    std::vector<std::string>{"numbers", "447700900123"},
                    std::vector<std::string>{"numbers", "--code"},
                    std::vector<std::string>{"messages"}, std::vector<std::string>{"messages", ""},
                    std::vector<std::string>{"messages", "1", "2"},
                    std::vector<std::string>{"messages", "1", "--interval", "5"},
                    std::vector<std::string>{"wait"},
                    std::vector<std::string>{"wait", "1", "--interval", "2.999"},
                    std::vector<std::string>{"wait", "1", "--timeout"},
                    std::vector<std::string>{"wait", "1", "--timeout", "-1"},
                    std::vector<std::string>{"wait", "1", "--timeout", "ten"},
                    std::vector<std::string>{"wait", "1", "--timeout", "1e3"},
                    std::vector<std::string>{"wait", "1", "--timeout", "inf"},
                    std::vector<std::string>{"wait", "1", "--timeout", "5s"},
                    std::vector<std::string>{"wait", "1", "--timeout", "1000000.5"},
                    std::vector<std::string>{"check", "16530021987"},
                    std::vector<std::string>{"check", "--timeout", "5"},
                    std::vector<std::string>{"profile", "--json"},
                    std::vector<std::string>{"profile", "site.json"}));

// "messages NUMBER" and "wait NUMBER" are searched for with their placeholder, so the text has to
// show the argument too. A missing word is printed and the loop goes on to the next.
TEST(Usage, NamesEveryCommandAndOption) {
    const std::string usage = cli::usage_text();
    for (const char *word : {"numbers", "messages NUMBER", "wait NUMBER", "check", "--json",
                             "--timeout", "--interval", "--code", "--help", "--version",
                             "KELMORA_SITE", "SSL_CERT_FILE", "profile", "KELMORA_PROFILE"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

} // namespace
