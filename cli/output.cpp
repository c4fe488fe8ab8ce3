#include "output.h"

#include "json_writer.h"
#include "site/messages/one_time_code.h"
#include "site/text/escape.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace cli {
namespace {

void write_message(JsonWriter &json, const site::MessageEntry &message,
                   const site::CodeFinder &codes) {
    const std::optional<std::string> code = codes.find(message.content);
    json.begin_object();
    json.key("content");
    json.value(message.content);
    json.key("time");
    json.value(message.time);
    json.key("code");
    if (code)
        json.value(*code);
    else
        json.null();
    json.end_object();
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
        JsonWriter json(out);
        json.begin_array();
        long long id = 0;
        for (const site::Listing &listing : listings) {
            json.begin_object();
            json.key("id");
            json.value(++id);
            json.key("number");
            json.value(listing.number);
            json.key("status");
            json.value(listing.status);
            json.key("country");
            json.value(listing.country);
            json.end_object();
        }
        json.end_array();
        out << '\n';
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
        JsonWriter json(out);
        json.begin_array();
        for (const site::MessageEntry &message : messages)
            write_message(json, message, codes);
        json.end_array();
        out << '\n';
        return;
    }
    for (const site::MessageEntry &message : messages) {
        // A message may be megabytes long: written as it is escaped, not escaped whole first.
        site::write_escaped(out, message.content);
        out << '\t' << site::escaped(message.time) << '\n';
    }
}

void write_message_json(std::ostream &out, const site::MessageEntry &message,
                        const site::CodeFinder &codes) {
    JsonWriter json(out);
    write_message(json, message, codes);
    out << '\n';
}

} // namespace cli
