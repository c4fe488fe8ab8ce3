#include "escape.h"

#include "charset.h"

namespace site {
namespace {

std::string escape(std::string_view text, bool quotes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : repair_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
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
            if (quotes && c == '"') {
                out += "\\\"";
            } else if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

std::string escaped(std::string_view text) {
    return escape(text, false);
}

std::string quoted(std::string_view text) {
    return '"' + escape(text, true) + '"';
}

} // namespace site
