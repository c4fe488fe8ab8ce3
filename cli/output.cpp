/*
 * Writes listings and messages either as tab-separated lines, escaped field by field, or as JSON
 * that is built whole and sent through write_json. The message array and the single message object
 * both come from message_json, so their keys stay the same.
 */
#include "output.h"

#include "site/messages/one_time_code.h"
#include "site/text/escape.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace cli {
namespace {

nlohmann::ordered_json message_json(const site::MessageEntry &message,
                                    const site::CodeFinder &codes) {
    const std::optional<std::string> code = codes.find(message.content);
    // The ordered type keeps the keys in this order. A default-built value is JSON null, so "code"
    // is present even when no code was found.
    return {{"content", message.content},
            {"time", message.time},
            {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}};
}

} // namespace

// nlohmann's replacement of invalid UTF-8 is site::repair_utf8's: one U+FFFD for each maximal
// start of a sequence that does not go on.
void write_json(std::ostream &out, const nlohmann::ordered_json &value) {
    out << site::hidden_controls_escaped(
               value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << '\n';
}

void write_listings(std::ostream &out, const std::vector<site::Listing> &listings, Format format) {
    if (format == Format::json) {
        // Made an array explicitly, because a default-built value without listings would be
        // written as null, not `[]`.
        auto array = nlohmann::ordered_json::array();
        int id = 0;
        for (const site::Listing &listing : listings)
            array.push_back({{"id", ++id},
                             {"number", listing.number},
                             {"status", listing.status},
                             {"country", listing.country}});
        write_json(out, array);
        return;
    }
    int id = 0;
    for (const site::Listing &listing : listings)
        out << ++id << '\t' << site::escaped(listing.number) << '\t'
            << site::escaped(listing.status) << '\t' << site::escaped(listing.country) << '\n';
}

void write_messages(std::ostream &out, const std::vector<site::MessageEntry> &messages,
                    Format format, const site::CodeFinder &codes) {
    if (format == Format::json) {
        auto array = nlohmann::ordered_json::array();
        for (const site::MessageEntry &message : messages)
            array.push_back(message_json(message, codes));
        write_json(out, array);
        return;
    }
    // Text lines carry no code; `codes` serves the JSON form alone.
    for (const site::MessageEntry &message : messages) {
        // A message may be megabytes long: written as it is escaped, not escaped whole first.
        site::write_escaped(out, message.content);
        out << '\t' << site::escaped(message.time) << '\n';
    }
}

void write_message_json(std::ostream &out, const site::MessageEntry &message,
                        const site::CodeFinder &codes) {
    write_json(out, message_json(message, codes));
}

} // namespace cli
