#pragma once

#include "site/text/ascii.h"

#include <cstddef>
#include <string_view>

// What the text given to libxml2 may hold, shared by the pass that makes a page's text safe for
// it and the markup pass that checks, as it counts, that nothing needs to change.
namespace site::text_checks {

// libxml2's test for a character that XML may hold.
inline bool is_xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The end of the numeric character reference at `at` ("&#" found there), and its value; the
// value is above U+10FFFF for one that overflows. No digits: returns `at` itself.
inline std::size_t character_reference(std::string_view text, std::size_t at,
                                       unsigned long &value) {
    const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
    std::size_t i = at + (hex ? 3 : 2);
    const std::size_t digits = i;
    value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (ascii::is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (hex && ascii::is_hex_digit(c))
            digit = static_cast<unsigned>(ascii::to_lower(c) - 'a' + 10);
        else
            break;
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + digit;
    }
    if (i == digits)
        return at;
    return i < text.size() && text[i] == ';' ? i + 1 : i;
}

} // namespace site::text_checks
