#pragma once

#include "arguments.h"
#include "site/client.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

namespace exit_status {
inline constexpr int done = 0;
inline constexpr int timed_out = 1;
inline constexpr int bad_usage = 2;
inline constexpr int site_failed = 3;
} // namespace exit_status

// kelmora-cli with the arguments after the program name and the site settings of the
// environment; returns the exit status.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

int list_numbers(const site::Client &client, Format format, std::ostream &out, std::ostream &err);
int list_messages(const site::Client &client, const std::string &number, Format format,
                  std::ostream &out, std::ostream &err);

// The passing of time as wait sees it, so that it can be simulated.
struct WaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> sleep;

    static WaitClock real();
};

using MessageReader = std::function<std::vector<site::MessageEntry>()>;

// Reads the messages once, then again every interval until one shows that was not there at the
// start, and writes its content (or its code, or the message as JSON) to `out`. A failed first
// read ends the wait; a later one is reported and the next interval tries again. Neither the
// interval nor the timeout is checked here: the command line keeps the interval polite.
int wait_for_message(const MessageReader &read, const WaitOptions &options, std::ostream &out,
                     std::ostream &err, const WaitClock &clock = WaitClock::real());

} // namespace cli
