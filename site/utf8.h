#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8, the one text encoding inside Kelmora: every page is decoded into it, and it is what
// goes to the window, the terminal and JSON.
namespace site::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;
// U+FFFD in UTF-8, for a sequence that does not decode.
inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point;
    std::size_t length; // in bytes, at least 1
    bool valid;
};

// The character at the start of `text`, which is not empty. Where no well-formed sequence
// starts, U+FFFD in place of the longest start of one (a stray byte, an overlong form, a
// surrogate or a sequence cut short), as browsers decode, so that decoding goes on after it.
Decoded decode(std::string_view text);

// The character that ends just before byte `end` of `text`, or nothing (a length of 0) at its
// start. A byte that ends no well-formed sequence is one U+FFFD.
Decoded decode_before(std::string_view text, std::size_t end);

// Appends the UTF-8 form of `code_point`, which is a Unicode scalar value.
void append(std::string &out, char32_t code_point);

} // namespace site::utf8
