#include "site/text/page_text.h"

#include "site/text/ascii.h"
#include "site/text/markup_limits.h"
#include "site/text/text_checks.h"
#include "site/text/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace site {
namespace {

using text_checks::character_reference;
using text_checks::is_xml_char;

// Whether any of the eight bytes of `word` is above 0x7F, a C0 control but tab, line feed and
// carriage return, or '&': a word of plain ASCII text, lines and all, is passed over at once.
bool may_stop(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t low = word & ~highs;
    // Exact per byte, as no sum of seven-bit values carries into the next byte.
    const auto equals = [low](unsigned char c) {
        const std::uint64_t x = low ^ (ones * c);
        return ~((x + ones * 0x7F) | x) & highs;
    };
    const std::uint64_t controls = ~(low + ones * 0x60) & highs;
    const std::uint64_t blanks = equals('\t') | equals('\n') | equals('\r');
    return ((word & highs) | (controls & ~blanks) | equals('&')) != 0;
}

#ifdef __SSE2__
// The same for sixteen bytes; bytes above 0x7F are negative, and so below a space.
bool may_stop(__m128i bytes) {
    const __m128i controls = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    const __m128i stops =
        _mm_or_si128(_mm_andnot_si128(blanks, controls), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    return _mm_movemask_epi8(stops) != 0;
}
#endif

// One pass over `text` that checks that it is well-formed UTF-8 and makes it the text that
// libxml2 must be given; false, at once, for text that is not UTF-8. `safe` is left empty when
// nothing needs to change, and is the text made safe otherwise.
//
// A NUL byte ends libxml2's reading of an attribute value, and with it the rest of the page; so
// does a numeric character reference to a character that XML cannot hold (&#0;, a surrogate,
// anything above U+10FFFF), which libxml2 reads as NUL. The other characters that XML cannot
// hold (C0 controls but tab, line feed and carriage return, and U+FFFE and U+FFFF) libxml2 drops,
// at a cost of 0.2 µs each for the error that it formats even when told to report none. Each
// becomes U+FFFD, as in a browser, but a form feed, which is white space to a browser, becomes a
// space; "&#" without digits, which libxml2 also reads as NUL, stays the text that a browser
// shows.
bool make_safe_for_libxml2(std::string_view text, std::string &safe) {
    safe.clear();
    std::size_t copied = 0;
    bool changed = false;
    auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (!changed)
            safe.reserve(text.size() + 64);
        changed = true;
        safe.append(text.substr(copied, from - copied));
        safe.append(with);
        copied = to;
    };
    std::size_t i = 0;
    while (i < text.size()) {
#ifdef __SSE2__
        for (; i + 16 <= text.size(); i += 16)
            if (may_stop(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + i))))
                break;
#endif
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (may_stop(word))
                break;
        }
        // A line break or a tab makes a word look at its bytes, and they are read one by one
        // to the end of the word.
        for (const std::size_t end = std::min(i + 8, text.size()); i < end;) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0xE1 && byte <= 0xEC && i + 2 < text.size() &&
                (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
                // Most of CJK: three bytes, none of them a surrogate or a noncharacter.
                i += 3;
            } else if (byte >= 0x80) {
                const utf8::Decoded next = utf8::decode(text.substr(i));
                if (!next.valid)
                    return false;
                if (next.code_point == 0xFFFE || next.code_point == 0xFFFF)
                    replace(i, i + next.length, utf8::replacement);
                i += next.length;
            } else if ((byte >= 0x20 && byte != '&') || byte == '\t' || byte == '\n' ||
                       byte == '\r') {
                ++i;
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
    }
    if (changed)
        safe.append(text.substr(copied));
    return true;
}

// `owned`, when given, holds `body` and is taken for the text when it needs no decoding, so that
// the page is not held twice.
PageText prepare(std::string_view body, std::string_view content_type, std::string *owned) {
    const DetectedCharset detected = detect_charset_and_source(content_type, body);
    const std::size_t bom = bom_length(detected.charset, body);
    body.remove_prefix(bom);
    PageText page{{}, detected.charset, detected.source};
    // libxml2 passes malformed UTF-8 through into the text, and its other decoders drop the rest
    // of a page at the first sequence that they refuse; so it is given well-formed UTF-8 only.
    // Most pages are UTF-8 that needs no change: one pass checks that and the markup limits, and
    // the body becomes the text. Any other is made safe first, then checked against the limits.
    if (detected.charset == Charset::Utf8 && check_clean_markup_limits(body)) {
        if (owned) {
            page.text = std::move(*owned);
            page.text.erase(0, bom);
        } else {
            page.text = body;
        }
        return page;
    }
    // UTF-8 is checked and made safe in the same pass.
    std::string safe;
    if (detected.charset == Charset::Utf8 && make_safe_for_libxml2(body, safe)) {
        if (!safe.empty()) {
            page.text = std::move(safe);
        } else if (owned) {
            page.text = std::move(*owned);
            page.text.erase(0, bom);
        } else {
            page.text = body;
        }
    } else {
        page.text = to_utf8(detected.charset, body);
        make_safe_for_libxml2(page.text, safe);
        if (!safe.empty())
            page.text.swap(safe);
    }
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
