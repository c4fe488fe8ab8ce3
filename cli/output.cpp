#include "output.h"

#include "code.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace cli {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t sequence_length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms and no UTF-16 surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// A C0 control or DEL; the bytes of a multi-byte UTF-8 sequence are never one.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void write_json(std::ostream &out, const nlohmann::ordered_json &value) {
    out << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

nlohmann::ordered_json message_json(const site::MessageEntry &message) {
    const std::optional<std::string> code = find_code(message.content);
    return {{"content", message.content},
            {"time", message.time},
            {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}};
}

} // namespace

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string escape_field(std::string_view text) {
    std::string out;
    for (char c : valid_utf8(text)) {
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
                             {"number", listing.number},
                             {"status", listing.status},
                             {"country", listing.country}});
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
