#include "output.h"

#include "site/escape.h"
#include "site/one_time_code.h"
#include "site/utf8.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string_view>

namespace cli {
namespace {

// `json` with each character of site::is_hidden_control written as \u and four hex digits, as
// nlohmann writes the C0 controls. Outside strings JSON holds only ASCII.
std::string escape_hidden_controls(const std::string &json) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(json.size());
    for (std::string_view rest = json; !rest.empty();) {
        if (static_cast<unsigned char>(rest.front()) < 0x80) {
            out += rest.front();
            rest.remove_prefix(1);
            continue;
        }
        const site::utf8::Decoded next = site::utf8::decode(rest);
        if (site::is_hidden_control(next.code_point)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(next.code_point >> shift) & 0xF];
        } else {
            out.append(rest.substr(0, next.length));
        }
        rest.remove_prefix(next.length);
    }
    return out;
}

nlohmann::ordered_json message_json(const site::MessageEntry &message,
                                    const site::CodeFinder &codes) {
    const std::optional<std::string> code = codes.find(message.content);
    return {{"content", message.content},
            {"time", message.time},
            {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}};
}

} // namespace

// nlohmann's replacement of invalid UTF-8 is site::repair_utf8's: one U+FFFD for each maximal
// start of a sequence that does not go on.
void write_json(std::ostream &out, const nlohmann::ordered_json &value) {
    out << escape_hidden_controls(
               value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << '\n';
}

void write_listings(std::ostream &out, const std::vector<site::Listing> &listings, Format format) {
    if (format == Format::json) {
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
