#pragma once

#include <array>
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

// The length of the ASCII run that starts `text`: pages are mostly ASCII markup, passed over
// eight bytes at a time while none has its high bit set.
std::size_t ascii_run(std::string_view text);

// The length of the sequence that a lead byte announces by its high bits: 2, 3 or 4, and 1 for
// an ASCII byte, a continuation byte or a byte that starts no sequence.
std::size_t sequence_length(unsigned char lead);

// The length of `text` without a sequence cut short at its end, so that what is handed on in
// pieces is never split inside a character.
std::size_t without_cut_sequence(std::string_view text);

enum class Hex { upper_case, lower_case };

// `code_point`, which is below U+10000, as \u and four hex digits.
using UEscape = std::array<char, 6>;
UEscape u_escape(char32_t code_point, Hex hex);

} // namespace site::utf8

namespace site {

bool is_utf8(std::string_view text);

// `text` as well-formed UTF-8: each maximal start of a sequence that does not go on (a stray
// byte, or a sequence cut short) becomes one U+FFFD, as browsers decode, and the rest is kept.
std::string repair_utf8(std::string_view text);

} // namespace site
