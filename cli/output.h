#pragma once

#include "arguments.h"
#include "site/messages/one_time_code.h"
#include "site/reading/pages.h"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// What begins each line that kelmora-cli writes to standard error.
inline constexpr const char *error_prefix = "kelmora-cli: ";

// `value` as kelmora-cli writes JSON, indented by two spaces and followed by a line feed: each
// invalid UTF-8 sequence in a string is one U+FFFD, as site::repair_utf8 makes it, and the
// characters of site::is_hidden_control are \u escapes as the C0 controls are.
void write_json(std::ostream &out, const nlohmann::ordered_json &value);

// The listings with their ids, counted from 1 in the order given: one line per listing of id,
// number, status and country, each field escaped by site::escaped, or a JSON array of objects
// with those keys. JSON strings are well-formed UTF-8, each invalid sequence one U+FFFD.
void write_listings(std::ostream &out, const std::vector<site::Listing> &listings, Format format);

// The messages in the order given: one line per message of content and time, escaped as the
// listings are, or a JSON array of objects with the keys "content", "time" and "code" (the
// message's one-time code as `codes` finds it, or null).
void write_messages(std::ostream &out, const std::vector<site::MessageEntry> &messages,
                    Format format, const site::CodeFinder &codes = site::CodeFinder());

// One message as one JSON object, with the keys of write_messages.
void write_message_json(std::ostream &out, const site::MessageEntry &message,
                        const site::CodeFinder &codes = site::CodeFinder());

} // namespace cli
