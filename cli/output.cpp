#include "output.h"

#include "site/charset.h"
#include "site/one_time_code.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace cli {
namespace {

// A C0 control or DEL; the bytes of a multi-byte UTF-8 sequence are never one.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void write_json(std::ostream &out, const nlohmann::ordered_json &value) {
    out << value.dump(2) << '\n';
}

nlohmann::ordered_json message_json(const site::MessageEntry &message) {
    const std::optional<std::string> code = site::find_one_time_code(message.content);
    return {{"content", site::repair_utf8(message.content)},
            {"time", site::repair_utf8(message.time)},
            {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}};
}

} // namespace

std::string escape_field(std::string_view text) {
    std::string out;
    for (char c : site::repair_utf8(text)) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (is_control(c)) {
                const char *const hex = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

void write_listings(std::ostream &out, const std::vector<site::Listing> &listings, Format format) {
    if (format == Format::json) {
        auto array = nlohmann::ordered_json::array();
        int id = 0;
        for (const site::Listing &listing : listings)
            array.push_back({{"id", ++id},
                             {"number", site::repair_utf8(listing.number)},
                             {"status", site::repair_utf8(listing.status)},
                             {"country", site::repair_utf8(listing.country)}});
        write_json(out, array);
        return;
    }
    int id = 0;
    for (const site::Listing &listing : listings)
        out << ++id << '\t' << escape_field(listing.number) << '\t' << escape_field(listing.status)
            << '\t' << escape_field(listing.country) << '\n';
}

void write_messages(std::ostream &out, const std::vector<site::MessageEntry> &messages,
                    Format format) {
    if (format == Format::json) {
        auto array = nlohmann::ordered_json::array();
        for (const site::MessageEntry &message : messages)
            array.push_back(message_json(message));
        write_json(out, array);
        return;
    }
    for (const site::MessageEntry &message : messages)
        out << escape_field(message.content) << '\t' << escape_field(message.time) << '\n';
}

void write_message_json(std::ostream &out, const site::MessageEntry &message) {
    write_json(out, message_json(message));
}

} // namespace cli
