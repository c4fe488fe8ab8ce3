#include "escape.h"

#include "utf8.h"

namespace site {
namespace {

// `text` with each character of is_hidden_control as a \u escape in `hex`, each other non-ASCII
// character as it is and each ASCII byte as `ascii` appends it.
template <typename Ascii>
std::string escape_hidden_and(std::string_view text, utf8::Hex hex, Ascii ascii) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t run = utf8::ascii_run(rest);
        for (const char c : rest.substr(0, run))
            ascii(out, c);
        rest.remove_prefix(run);
        if (rest.empty())
            break;
        const utf8::Decoded next = utf8::decode(rest);
        if (is_hidden_control(next.code_point))
            utf8::append_u_escape(out, next.code_point, hex);
        else
            out.append(rest.substr(0, next.length));
        rest.remove_prefix(next.length);
    }
    return out;
}

// Appends the ASCII byte `c` as a line of a terminal or a log holds it.
void append_escaped_ascii(std::string &out, char c, bool quotes) {
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (quotes && c == '"') {
        out += "\\\"";
    } else if (byte < 0x20 || byte == 0x7F) {
        static constexpr char hex_digits[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0xF];
    } else {
        out += c;
    }
}

std::string escape(std::string_view text, bool quotes) {
    return escape_hidden_and(
        repair_utf8(text), utf8::Hex::upper_case,
        [quotes](std::string &out, char c) { append_escaped_ascii(out, c, quotes); });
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

std::string hidden_controls_escaped(std::string_view text) {
    return escape_hidden_and(text, utf8::Hex::lower_case,
                             [](std::string &out, char c) { out += c; });
}

} // namespace site
