#include "escape.h"

#include "charset.h"
#include "utf8.h"

namespace site {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(std::string &out, char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex_digits[(value >> shift) & 0xF];
}

std::string escape(std::string_view text, bool quotes) {
    const std::string repaired = repair_utf8(text);
    std::string out;
    out.reserve(repaired.size());
    for (std::string_view rest = repaired; !rest.empty();) {
        const char c = rest.front();
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const utf8::Decoded next = utf8::decode(rest);
            if (is_hidden_control(next.code_point)) {
                out += "\\u";
                append_hex(out, next.code_point, 4);
            } else {
                out.append(rest.substr(0, next.length));
            }
            rest.remove_prefix(next.length);
            continue;
        }
        rest.remove_prefix(1);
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
                append_hex(out, byte, 2);
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

bool is_hidden_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escaped(std::string_view text) {
    return escape(text, false);
}

std::string quoted(std::string_view text) {
    return '"' + escape(text, true) + '"';
}

} // namespace site
