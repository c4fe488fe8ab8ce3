#include "page_text.h"

#include "ascii.h"
#include "markup_limits.h"
#include "utf8.h"

#include <cstring>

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

// Makes `page` the text that libxml2 must be given. A NUL byte ends libxml2's reading of an
// attribute value, and with it the rest of the page; so does a numeric character reference to a
// character that XML cannot hold (&#0;, a surrogate, anything above U+10FFFF), which libxml2
// reads as NUL. Each becomes U+FFFD, as in a browser; "&#" without digits, which libxml2 also
// reads as NUL, stays the text that a browser shows.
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
    // memchr finds both far faster than a loop over every byte.
    auto next = [&text](char c, std::size_t from) {
        const void *found = std::memchr(text.data() + from, c, text.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char *>(found) - text.data())
                     : text.size();
    };
    std::size_t nul = next('\0', 0);
    std::size_t ampersand = next('&', 0);
    while (nul < text.size() || ampersand < text.size()) {
        if (nul < ampersand) {
            replace(nul, nul + 1, utf8::replacement);
            nul = next('\0', nul + 1);
            continue;
        }
        const std::size_t i = ampersand;
        std::size_t end = i + 1;
        if (i + 1 < text.size() && text[i + 1] == '#') {
            unsigned long value = 0;
            end = character_reference(text, i, value);
            if (end == i) {
                replace(i, i + 1, "&amp;");
                end = i + 1;
            } else if (!is_xml_char(value)) {
                replace(i, end, utf8::replacement);
            }
        }
        ampersand = next('&', end);
    }
    if (copied == 0)
        return;
    storage.append(text.substr(copied));
    page.swap(storage);
}

} // namespace

PageText prepare_page_text(std::string_view body, std::string_view content_type) {
    const DetectedCharset detected = detect_charset_and_source(content_type, body);
    body.remove_prefix(bom_length(detected.charset, body));
    PageText page{{}, detected.charset, detected.source};
    // libxml2 passes malformed UTF-8 through into the text, and its other decoders drop the rest
    // of a page at the first sequence that they refuse; so it is given well-formed UTF-8 only.
    if (detected.charset != Charset::Utf8 || !is_utf8(body))
        page.text = to_utf8(detected.charset, body);
    else
        page.text = body;
    make_safe_for_libxml2(page.text);
    check_markup_limits(page.text);
    return page;
}

} // namespace site
