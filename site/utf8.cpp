/*
 * Decodes UTF-8 one character at a time, forwards or backwards, and encodes code points. The
 * backward step only finds a candidate start and leaves the verdict to the forward decoder, so
 * both agree on what is well formed. Nothing is kept between calls: a caller moves on by the
 * returned length.
 */
#include "utf8.h"

namespace site::utf8 {

Decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they end in the last branch with stray
    // continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return {replacement_character, 1, false};
    }
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC. A failure at byte i returns i, so the offending
    // byte is left to be decoded as a start itself.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return {replacement_character, i, false};
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < low || next > high)
            return {replacement_character, i, false};
        value = (value << 6) | (next & 0x3Fu);
        // Only the second byte's range depends on the lead byte.
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

Decoded decode_before(std::string_view text, std::size_t end) {
    if (end == 0)
        return {0, 0, false};
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u)
        --start;
    const Decoded found = decode(text.substr(start, end - start));
    // The sequence must reach `end` exactly: in 41 80 the start found is 41, valid but one byte
    // long, so the 80 counts as stray.
    if (found.valid && found.length == end - start)
        return found;
    return {replacement_character, 1, false};
}

void append(std::string &out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace site::utf8
