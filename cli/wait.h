#pragma once

#include "arguments.h"
#include "exit_status.h"
#include "site/base/clock.h"
#include "site/client.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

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
                     std::ostream &err, const site::Clock &clock = site::Clock::real());

} // namespace cli
