#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace site {

// Every failure of the site library: a request, a page that is no document, a bad setting.
// The message is one line, fit for a log.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// `text` in double quotes for an error message, with quotes, backslashes and control characters
// escaped, so that a bad setting can neither break the message's line nor end its quotes.
inline std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace site
