#include "page_text.h"

#include "ascii.h"
#include "markup_limits.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace site {
namespace {

// libxml2's test for a character that XML may hold.
bool is_xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The end of the numeric character reference at `at` ("&#" found there), and its value; the
// value is above U+10FFFF for one that overflows. No digits: returns `at` itself.
std::size_t character_reference(std::string_view text, std::size_t at, unsigned long &value) {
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

// The bytes that the scan below stops at: the C0 controls but tab, line feed and carriage return;
// '&'; and 0xEF, which starts U+FFFE and U+FFFF.
constexpr std::array<bool, 256> stops = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 0x20; ++c)
        bytes[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
    bytes['&'] = true;
    bytes[0xEF] = true;
    return bytes;
}();

// Whether any of the eight bytes of `word` is below 0x20, '&' or 0xEF; a word of plain text is
// passed over at once.
bool may_stop(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero(word ^ (ones * '&')) | has_zero(word ^ (ones * 0xEF))) != 0;
}

// The first byte in `stops` from `i` on, else the end.
std::size_t next_stop(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (may_stop(word))
                break;
        }
        // A tab or line break makes a word look at its bytes, and the search goes on after it.
        for (const std::size_t end = std::min(i + 8, text.size()); i < end; ++i)
            if (stops[static_cast<unsigned char>(text[i])])
                return i;
    }
    return text.size();
}

// Makes `page` the text that libxml2 must be given. A NUL byte ends libxml2's reading of an
// attribute value, and with it the rest of the page; so does a numeric character reference to a
// character that XML cannot hold (&#0;, a surrogate, anything above U+10FFFF), which libxml2
// reads as NUL. The other characters that XML cannot hold (C0 controls but tab, line feed and
// carriage return, and U+FFFE and U+FFFF) libxml2 drops, at a cost of 0.2 µs each for the error
// that it formats even when told to report none. Each becomes U+FFFD, as in a browser, but a form
// feed, which is white space to a browser, becomes a space; "&#" without digits, which libxml2
// also reads as NUL, stays the text that a browser shows.
void make_safe_for_libxml2(std::string &page) {
    const std::string_view text = page;
    std::string storage;
    std::size_t copied = 0;
    auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (copied == 0 && storage.empty())
            storage.reserve(text.size() + 64);
        storage.append(text.substr(copied, from - copied));
        storage.append(with);
        copied = to;
    };
    for (std::size_t i = next_stop(text, 0); i < text.size(); i = next_stop(text, i)) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0xEF) {
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
            const bool noncharacter =
                text.substr(i + 1, 2) == "\xBF\xBE" || text.substr(i + 1, 2) == "\xBF\xBF";
            if (noncharacter)
                replace(i, i + 3, utf8::replacement);
            i += noncharacter ? 3 : 1;
        } else if (byte == '\f') {
            // HTML's white space, which libxml2 knows not.
            replace(i, i + 1, " ");
            ++i;
        } else if (byte != '&') {
            replace(i, i + 1, utf8::replacement);
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == '#') {
            unsigned long value = 0;
            const std::size_t end = character_reference(text, i, value);
            if (end == i)
                replace(i, i + 1, "&amp;");
            else if (!is_xml_char(value))
                replace(i, end, utf8::replacement);
            i = std::max(end, i + 1);
        } else {
            ++i;
        }
    }
    if (copied == 0)
        return;
    storage.append(text.substr(copied));
    page.swap(storage);
}

} // namespace

namespace {

// `owned`, when given, holds `body` and is taken for the text when it needs no decoding, so that
// the page is not held twice.
PageText prepare(std::string_view body, std::string_view content_type, std::string *owned) {
    const DetectedCharset detected = detect_charset_and_source(content_type, body);
    const std::size_t bom = bom_length(detected.charset, body);
    body.remove_prefix(bom);
    PageText page{{}, detected.charset, detected.source};
    // libxml2 passes malformed UTF-8 through into the text, and its other decoders drop the rest
    // of a page at the first sequence that they refuse; so it is given well-formed UTF-8 only.
    if (detected.charset != Charset::Utf8 || !is_utf8(body)) {
        page.text = to_utf8(detected.charset, body);
    } else if (owned) {
        page.text = std::move(*owned);
        page.text.erase(0, bom);
    } else {
        page.text = body;
    }
    make_safe_for_libxml2(page.text);
    check_markup_limits(page.text);
    return page;
}

} // namespace

PageText prepare_page_text(std::string_view body, std::string_view content_type) {
    return prepare(body, content_type, nullptr);
}

PageText prepare_page_text(std::string &&body, std::string_view content_type) {
    return prepare(body, content_type, &body);
}

} // namespace site
