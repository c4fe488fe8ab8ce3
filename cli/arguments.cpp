/*
 * Turns the words after the program name into one Arguments value, or throws UsageError with a
 * sentence that says what is wrong, and builds the texts of --help and --version. Parsing goes in
 * steps: a first scan looks for help and version anywhere, the first word then picks the command,
 * a loop takes the options and the NUMBER, and the checks on the whole line come last. The command
 * has to be known before the loop, because it decides which options are accepted there.
 */
#include "arguments.h"

#include "site/client.h"
#include "site/text/ascii.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace cli {
namespace {

// The error text in parse_seconds spells this limit out by hand, so the two change together.
constexpr double maximum_seconds = 1'000'000;

// The whole text has to be a plain decimal number: "2.5" gives 2500 ms, while "10s" and "1e3" stop
// the parse before the end and are refused.
std::chrono::milliseconds parse_seconds(const std::string &option, const std::string &text) {
    double seconds = -1;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    // from_chars also reads "inf" and "nan", and nan > maximum_seconds is false, so isfinite is
    // what refuses nan. The test for a leading minus also refuses "-0", which would otherwise pass
    // as zero.
    if (text.empty() || text.front() == '-' || error != std::errc() || last != end ||
        !std::isfinite(seconds) || seconds > maximum_seconds)
        throw UsageError(option + " takes a number of seconds from 0 to 1000000, not \"" + text +
                         "\"");
    // Rounds to the nearest millisecond, since a decimal fraction times 1000 can land just below
    // the whole number, and cutting it off would lose a millisecond.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Matches the exact spelling, case included. The bare words "help" and "version" are not commands;
// they exist as options, which parse_arguments handles before it calls this.
std::optional<Arguments::Command> command_named(const std::string &name) {
    if (name == "numbers")
        return Arguments::Command::numbers;
    if (name == "messages")
        return Arguments::Command::messages;
    if (name == "wait")
        return Arguments::Command::wait;
    if (name == "check")
        return Arguments::Command::check;
    if (name == "profile")
        return Arguments::Command::profile;
    return std::nullopt;
}

} // namespace

Arguments parse_arguments(const std::vector<std::string> &args) {
    // --help and --version stand for themselves wherever they are; the first one counts.
    for (const std::string &arg : args) {
        // This scan does not know which words are values of other options, so `messages 123
        // --code-word -h` asks for help as well. A default Arguments already carries the help
        // command.
        if (arg == "--help" || arg == "-h")
            return Arguments{};
        if (arg == "--version" || arg == "-V") {
            Arguments version;
            version.command = Arguments::Command::version;
            return version;
        }
    }
    // Comes after the scan and before args.front(), which needs at least one argument.
    if (args.empty())
        throw UsageError("no command given");

    Arguments parsed;
    const std::optional<Arguments::Command> command = command_named(args.front());
    if (!command)
        throw UsageError("unknown command \"" + args.front() + "\"");
    parsed.command = *command;
    const bool wait = parsed.command == Arguments::Command::wait;
    const bool takes_number = parsed.command == Arguments::Command::messages || wait;

    bool have_number = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // For profile the test fails and --json falls through to the unknown-option error below.
        if (arg == "--json" && parsed.command != Arguments::Command::profile) {
            parsed.format = Format::json;
        } else if (arg == "--code" && wait) {
            parsed.wait.code = true;
        } else if (arg == "--code-word" && takes_number) {
            // A missing word and one that is empty after trimming end in the same error. The next
            // argument is taken even when it starts with a dash, so `--code-word --json` marks
            // "--json" as a word and does not switch the format.
            const std::string_view word =
                i + 1 < args.size() ? site::ascii::trim_spaces(args[i + 1]) : std::string_view();
            if (word.empty())
                throw UsageError("--code-word needs a word");
            parsed.code_words.emplace_back(word);
            ++i;
        } else if ((arg == "--timeout" || arg == "--interval") && wait) {
            if (i + 1 == args.size())
                throw UsageError(arg + " needs a number of seconds");
            // arg still refers to the option after ++i, because it is bound to the element and not
            // to the index; the next line relies on that. When an option is repeated, the last
            // value stands.
            const std::chrono::milliseconds value = parse_seconds(arg, args[++i]);
            (arg == "--timeout" ? parsed.wait.timeout : parsed.wait.interval) = value;
        } else if (arg.size() > 1 && arg.front() == '-') {
            // Options that exist but do not belong to the command end here too, such as `numbers
            // --code`. A lone "-" is not treated as an option and goes on to the branches for
            // plain arguments.
            throw UsageError("unknown option " + arg + " for " + args.front());
        } else if (takes_number && !have_number) {
            // An empty argument is what a quoted but unset shell variable leaves behind.
            if (arg.empty())
                throw UsageError("the number is empty");
            parsed.number = arg;
            have_number = true;
        } else {
            throw UsageError("unexpected argument \"" + arg + "\"");
        }
    }
    if (takes_number && !have_number)
        throw UsageError(args.front() + " needs a NUMBER");
    // Runs for every command, which is harmless because the default of 10 seconds passes. The
    // comparison is made after rounding, so 2.9996 counts as 3000 ms and is accepted.
    if (parsed.wait.interval < minimum_interval)
        throw UsageError("--interval must be at least 3 seconds, to stay polite to the site");
    return parsed;
}

std::string usage_text() {
    // The defaults and the 3-second minimum in this text are written by hand and have to follow
    // WaitOptions and minimum_interval when those change.
    return "usage: kelmora-cli numbers [--json]\n"
           "       kelmora-cli messages NUMBER [--code-word WORD]... [--json]\n"
           "       kelmora-cli wait NUMBER [--timeout SECONDS] [--interval SECONDS] [--code]\n"
           "                             [--code-word WORD]... [--json]\n"
           "       kelmora-cli check [--json]\n"
           "       kelmora-cli profile\n"
           "       kelmora-cli --help | --version\n"
           "\n"
           "Temporary mobile numbers and their SMS messages from the receive-SMS site.\n"
           "\n"
           "commands:\n"
           "  numbers          the listings of list pages 0 to 2: id, number, status, country\n"
           "  messages NUMBER  every message on the number's page: content and time\n"
           "  wait NUMBER      wait for a message that was not on the number's page at the\n"
           "                   start, and print its content\n"
           "  check            read list pages 0 to 2 and the first number's message page and\n"
           "                   say whether the site is healthy (ok), changed its pages\n"
           "                   (layout) or fails (failed), and why\n"
           "  profile          print the built-in site profile as JSON, to copy and edit for\n"
           "                   KELMORA_PROFILE\n"
           "\n"
           "options:\n"
           "  --json               a JSON array instead of tab-separated lines, each message\n"
           "                       with its code or null; for wait, the message as one object;\n"
           "                       for check, one object with each page and the certificate\n"
           "  --timeout SECONDS    give up waiting after this long (default 120)\n"
           "  --interval SECONDS   read the page again this often (default 10, at least 3)\n"
           "  --code               print only the message's one-time code, the digits next to\n"
           "                       a word such as \"code\" or \"验证码\" (552-913 as 552913),\n"
           "                       never a year, time, amount, phone number or URL, else\n"
           "                       capitals and digits right next to the word (K4T9WZ); a\n"
           "                       new message without one is skipped\n"
           "  --code-word WORD     a word of your own that marks a code, as \"code\" does,\n"
           "                       in any script (ASCII without case); may be repeated\n"
           "  -h, --help           show this help\n"
           "  -V, --version        show the version\n"
           "\n"
           "environment:\n"
           "  KELMORA_SITE    the site address, https://host[:port] (built-in default " +
           std::string(site::default_site_address()) +
           ")\n"
           "  SSL_CERT_FILE   a CA bundle to trust instead of the system's certificates\n"
           "  KELMORA_PROFILE a site profile (JSON, as `kelmora-cli profile` prints it): the\n"
           "                  site's list and message pages and what on them is read\n"
           "\n"
           "exit status: 0 done (check: ok), 1 wait timed out, 2 bad usage or settings,\n"
           "             3 the site failed, 4 check found the pages changed (layout)\n";
}

std::string version_text() {
    // KELMORA_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    return "kelmora-cli " KELMORA_VERSION "\n";
}

} // namespace cli
