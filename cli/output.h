#pragma once

#include "arguments.h"
#include "site/pages.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One tab-separated field: well-formed UTF-8 (site::repair_utf8), with a line feed written as \n, a
// carriage return as \r, a tab as \t, a backslash as \\ and any other C0 control or DEL as \x with
// two upper-case hex digits (ESC is \x1B), so that every record stays on one line and no control
// reaches a terminal.
std::string escape_field(std::string_view text);

// The listings with their ids, counted from 1 in the order given: one line per listing of id,
// number, status and country, or a JSON array of objects with those keys.
void write_listings(std::ostream &out, const std::vector<site::Listing> &listings, Format format);

// The messages in the order given: one line per message of content and time, or a JSON array of
// objects with the keys "content", "time" and "code" (the message's code, or null).
void write_messages(std::ostream &out, const std::vector<site::MessageEntry> &messages,
                    Format format);

// One message as one JSON object, with the keys of write_messages.
void write_message_json(std::ostream &out, const site::MessageEntry &message);

} // namespace cli
