/*
 * Finds out which charset a page is in and converts its bytes to UTF-8. detect_charset turns a
 * label from the content type, the byte order mark or the start of the body into the name that
 * bom_length and to_utf8 expect; they compare names exactly, so "utf-8" in lower case would not
 * count as UTF-8. UTF-8 input is checked and repaired here by utf8_sequence, and the other
 * charsets go through iconv. In both cases bytes that cannot be decoded become U+FFFD and do not
 * fail the page.
 */
#include "charset.h"

#include "error.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <type_traits>
#include <utility>

namespace site {
namespace {

char lower(char c) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

bool is_label_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value after the first "charset" that is followed by "=", in already lower-cased text.
std::string charset_parameter(std::string_view text) {
    // A "charset" without "=" or without a label after it does not end the search. In `charset,
    // charset = "gbk"` the first is followed by a comma and skipped; the second passes the spaces
    // and the quote and gives "gbk".
    for (std::size_t at = text.find("charset"); at != std::string_view::npos;
         at = text.find("charset", at + 1)) {
        std::size_t i = at + 7;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && (is_space(text[i]) || text[i] == '"' || text[i] == '\''))
            ++i;
        std::size_t end = i;
        while (end < text.size() && is_label_char(text[end]))
            ++end;
        if (end > i)
            return std::string(text.substr(i, end - i));
    }
    return {};
}

// substr shortens itself to what is there, so a body of no or one byte matches nothing.
std::string bom_charset(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        return "utf-8";
    if (body.substr(0, 2) == "\xFF\xFE")
        return "utf-16le";
    if (body.substr(0, 2) == "\xFE\xFF")
        return "utf-16be";
    return {};
}

// Expects a lower-case label. Some names lead to a wider charset that also covers the labelled
// one: "gb2312" and "gbk" are read as GB18030, "latin1" as Windows-1252. "utf-16" without a byte
// order is taken as little-endian. A label not listed is returned as it is, for iconv to judge.
std::string canonical_name(const std::string &label) {
    static const std::array<std::pair<std::string_view, std::string_view>, 16> aliases{{
        {"utf8", "UTF-8"},
        {"utf-8", "UTF-8"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
        {"gb_2312-80", "GB18030"},
        {"csgb2312", "GB18030"},
        {"chinese", "GB18030"},
        {"gb18030", "GB18030"},
        {"iso-8859-1", "WINDOWS-1252"},
        {"latin1", "WINDOWS-1252"},
        {"us-ascii", "WINDOWS-1252"},
        {"ascii", "WINDOWS-1252"},
        {"utf-16", "UTF-16LE"},
        {"utf-16le", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
    }};
    for (const auto &[alias, name] : aliases)
        if (label == alias)
            return std::string(name);
    return label;
}

struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t> *converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// A converter from `charset` to UTF-8, or none when the system does not know the charset.
Converter converter_from(const std::string &charset) {
    const iconv_t converter = iconv_open("UTF-8", charset.c_str());
    // iconv_open reports failure as -1, not as null. It must be caught before the unique_ptr takes
    // it, or iconv_close would be called on it.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return Converter(converter);
}

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty); when there is
// none, minus the length of its longest start of one, which one U+FFFD replaces.
long utf8_sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The range allowed for the second byte. Some lead bytes narrow it, which rules out bad
    // sequences before the code point is worked out.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // A continuation byte without a lead, or a byte that begins no sequence (0xC0, 0xC1, 0xF5
        // and above), is replaced by itself.
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return -static_cast<long>(i);
        const auto next = static_cast<unsigned char>(text[i]);
        // The offending byte is not counted, since it may begin a sequence of its own. E4 BD
        // followed by 'A' gives -2: one U+FFFD for the two bytes, and 'A' is kept. E0 80 gives -1,
        // and the 80 is then judged alone.
        if (next < low || next > high)
            return -static_cast<long>(i);
        // Only the second byte has a narrowed range; later ones may be anything from 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    return static_cast<long>(length);
}

std::string repaired_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 16);
    while (!text.empty()) {
        const long length = utf8_sequence(text);
        if (length > 0)
            result.append(text.substr(0, static_cast<std::size_t>(length)));
        else
            result.append(replacement);
        // The length is never 0, so each round removes at least one byte and the loop ends.
        text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length));
    }
    return result;
}

} // namespace

std::string detect_charset(std::string_view content_type, std::string_view body) {
    // The order is the precedence: the content type wins over the byte order mark, and that over a
    // label in the first 1024 bytes of the body. Each later source is consulted only while the
    // label is still empty.
    std::string label = charset_parameter(lowercase(content_type));
    if (label.empty())
        label = bom_charset(body);
    if (label.empty())
        label = charset_parameter(lowercase(body.substr(0, 1024)));
    if (label.empty())
        return "UTF-8";
    const std::string name = canonical_name(label);
    // These four names are returned without asking iconv. Any other is tried first, so a made-up
    // label falls back to UTF-8 instead of failing later in to_utf8.
    if (name == "UTF-8" || name == "GB18030" || name == "UTF-16LE" || name == "UTF-16BE")
        return name;
    return converter_from(name) ? name : "UTF-8";
}

// Counts only the mark that belongs to the charset: EF BB BF gives 3 under UTF-8 but 0 under
// GB18030.
std::size_t bom_length(std::string_view charset, std::string_view body) {
    if (charset == "UTF-8" && body.substr(0, 3) == "\xEF\xBB\xBF")
        return 3;
    if (charset == "UTF-16LE" && body.substr(0, 2) == "\xFF\xFE")
        return 2;
    if (charset == "UTF-16BE" && body.substr(0, 2) == "\xFE\xFF")
        return 2;
    return 0;
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        const long length = utf8_sequence(text);
        if (length < 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    return true;
}

std::string to_utf8(std::string_view charset, std::string_view body) {
    if (charset == "UTF-8")
        return repaired_utf8(body);
    const Converter converter = converter_from(std::string(charset));
    if (!converter)
        throw Error("cannot decode the charset " + std::string(charset));
    // UTF-16 goes by code units: skipping a single byte would shift every later character.
    const std::size_t unit = charset == "UTF-16LE" || charset == "UTF-16BE" ? 2 : 1;

    std::string result;
    result.reserve(body.size() + body.size() / 2);
    char *in = const_cast<char *>(body.data()); // iconv does not write to its input
    std::size_t in_left = body.size();
    char buffer[16 * 1024];
    while (true) {
        char *out = buffer;
        std::size_t out_left = sizeof buffer;
        // With no input left, the null input asks iconv for whatever it still holds back. An empty
        // body goes straight to this call.
        const std::size_t converted =
            in_left > 0 ? iconv(converter.get(), &in, &in_left, &out, &out_left)
                        : iconv(converter.get(), nullptr, nullptr, &out, &out_left);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        // Done before the result is looked at: a call that fails has still written the characters
        // that came before the failure.
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (converted != static_cast<std::size_t>(-1)) {
            // A pass that wrote something is followed by another, so the loop ends only when no
            // input is left and nothing more came out.
            if (in_left == 0 && out == buffer)
                break;
            continue;
        }
        // The buffer was full, not the input bad. It has just been emptied and iconv has moved
        // `in` forward, so the next pass goes on from there.
        if (error == E2BIG)
            continue;
        // EILSEQ is an invalid sequence and EINVAL one cut off at the end of the input; both are
        // replaced, and any other error gives up.
        if (error != EILSEQ && error != EINVAL)
            throw Error("cannot decode the charset " + std::string(charset));
        result.append(replacement);
        // A UTF-16 body of odd length ends in a single byte. Skipping 2 there would wrap in_left
        // around to a huge number, so the step is cut to the 1 byte left.
        const std::size_t skipped = std::min(unit, in_left);
        in += skipped;
        in_left -= skipped;
    }
    return result;
}

} // namespace site
