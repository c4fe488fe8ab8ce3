/*
 * Reads and writes UTF-8 one code point at a time, and builds whole-text checking and repair on
 * that. The strict decoder decides what is well-formed; is_utf8 and repair_utf8 alternate between
 * skipping a run of ASCII and decoding the one sequence that follows. They differ in what a
 * malformed sequence does: the first stops there, the second puts a replacement in its place and
 * goes on. No state is kept between calls.
 */
#include "site/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace site::utf8 {

// `text` must not be empty, as its first byte is read unchecked. On failure the length covers the
// bytes accepted before the offending one, so a caller resumes at that byte: E2 82 41 fails with
// length 2, and the 41 is then read as 'A'.
Decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out, as they could only begin overlong forms of ASCII.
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
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return {replacement_character, i, false};
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < low || next > high)
            return {replacement_character, i, false};
        value = (value << 6) | (next & 0x3Fu);
        // Only the second byte has a narrowed range; later ones may be any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

// Steps back over at most three continuation bytes to a possible lead, then decodes forward.
Decoded decode_before(std::string_view text, std::size_t end) {
    if (end == 0)
        return {0, 0, false};
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u)
        --start;
    const Decoded found = decode(text.substr(start, end - start));
    // The sequence must reach `end` exactly: for C3 A9 80 the decoder accepts two bytes of three,
    // so the last byte alone is reported as malformed.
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

// `length` never exceeds the size, so the subtraction cannot wrap. A word with a high bit set is
// left to the byte loop, which finds the exact end.
std::size_t ascii_run(std::string_view text) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    std::size_t length = 0;
    for (std::uint64_t word = 0; text.size() - length >= sizeof word; length += sizeof word) {
        std::memcpy(&word, text.data() + length, sizeof word);
        if (word & high_bits)
            break;
    }
    while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80)
        ++length;
    return length;
}

// Judges by the lead alone and more loosely than decode: C0 gives 2, and a continuation byte gives
// 1.
std::size_t sequence_length(unsigned char lead) {
    return lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// For 'a' E2 82, the lead E2 is found at `back` 2 but needs 3 bytes, so the result is 1, keeping
// just the 'a'.
std::size_t without_cut_sequence(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead comes before it
        return sequence_length(byte) > back ? size - back : size;
    }
    return size;
}

UEscape u_escape(char32_t code_point, Hex hex) {
    const char *digits = hex == Hex::upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    UEscape written{'\\', 'u'};
    for (std::size_t i = 0; i < 4; ++i)
        written[2 + i] = digits[(code_point >> (12 - 4 * i)) & 0xF];
    return written;
}

} // namespace site::utf8

namespace site {

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        text.remove_prefix(utf8::ascii_run(text));
        if (text.empty())
            break;
        const utf8::Decoded next = utf8::decode(text);
        if (!next.valid)
            return false;
        text.remove_prefix(next.length);
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 16);
    while (!text.empty()) {
        const std::size_t ascii = utf8::ascii_run(text);
        result.append(text.substr(0, ascii));
        text.remove_prefix(ascii);
        if (text.empty())
            break;
        const utf8::Decoded next = utf8::decode(text);
        if (next.valid)
            result.append(text.substr(0, next.length));
        else
            result.append(utf8::replacement);
        // The length is at least 1 even for a malformed sequence, so the loop always advances.
        text.remove_prefix(next.length);
    }
    return result;
}

} // namespace site
