#pragma once

#include "arguments.h"
#include "site/client.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

namespace exit_status {
inline constexpr int done = 0;
inline constexpr int timed_out = 1;
inline constexpr int bad_usage = 2;
inline constexpr int site_failed = 3;
inline constexpr int layout_changed = 4;
} // namespace exit_status

// kelmora-cli with the arguments after the program name and the site settings of the
// environment; returns the exit status.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The client that kelmora-cli reads the site with: unlike the window, it takes a status outside
// 200-299 for a failed read, so that an error page is never read as a page without messages, and
// it keeps its connections for the life of the process and requests the list pages side by side.
site::Client site_client(site::Settings settings);

// The listings of the three list pages. A page whose four lists differ in length is still
// paired by position, and named with the lengths in a warning on `err`.
int list_numbers(const site::Client &client, Format format, std::ostream &out, std::ostream &err);
// The messages of `number`'s page, each JSON message with its code by the built-in code words
// and `code_words`.
int list_messages(const site::Client &client, const std::string &number, Format format,
                  std::ostream &out, std::ostream &err,
                  const std::vector<std::string> &code_words = {});

// The passing of time as wait sees it, so that it can be simulated.
struct WaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> sleep;

    static WaitClock real();
};

// Reads the messages once, with each request given at most `limit`; nothing when the page holds
// no message table at all.
using MessageReader =
    std::function<std::optional<std::vector<site::MessageEntry>>(std::chrono::milliseconds limit)>;

// The reader of `number`'s message page through `client`.
MessageReader message_reader(const site::Client &client, const std::string &number);

// Reads the messages once, then again every interval until a new one shows, and writes its
// content (or its code, or the message as JSON) to `out`. Messages are told apart by their
// content, never by the time shown: a message is new when its content was not on any page read
// before, or when it is a further copy of one that was, standing above every message seen
// before. A failed first request ends the wait; a later one, and a page without a message table
// (which is never the page that later ones are compared with), is reported and the next interval
// tries again. Every read is given at most the time left before the timeout, and one cut short
// by it is a time-out; a timeout of 0 reads once, with only the request's own limit. Neither the
// interval nor the timeout is checked here: the command line keeps the interval polite.
int wait_for_message(const MessageReader &read, const WaitOptions &options, std::ostream &out,
                     std::ostream &err, const WaitClock &clock = WaitClock::real());

} // namespace cli
