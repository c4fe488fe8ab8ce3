#pragma once

#include "site/text/encodings.h"

#include <optional>
#include <string>
#include <string_view>

namespace site {

// The encoding's name as the Encoding Standard writes it: "UTF-8", "GBK", "windows-1252".
std::string_view charset_name(Charset charset);

// The encoding that `label` names in the Encoding Standard's table of labels ("gb2312" is GBK,
// "latin1" windows-1252), matched without ASCII case or surrounding white space; none for a
// label that the table lacks, such as "utf-7" or "utf-32".
std::optional<Charset> charset_for_label(std::string_view label);

// The encoding to decode a page with, as a browser chooses it: a byte-order mark; else the
// charset of the Content-Type header, where a label that the table lacks means UTF-8; else the
// HTML prescan of the first 1024 bytes, which reads meta tags only and takes UTF-16 there for
// UTF-8; else UTF-8.
Charset detect_charset(std::string_view content_type, std::string_view body);

// What decided detect_charset's answer; `fallback` when nothing named a charset.
enum class CharsetSource : unsigned char { bom, header, meta, fallback };

struct DetectedCharset {
    Charset charset;
    CharsetSource source;
};

// detect_charset's answer, with where it came from.
DetectedCharset detect_charset_and_source(std::string_view content_type, std::string_view body);

// "bom", "header", "meta" or "default".
std::string_view charset_source_name(CharsetSource source);

// The length of the byte-order mark of `charset` at the start of `body`, or 0.
std::size_t bom_length(Charset charset, std::string_view body);

// `body` decoded from `charset` into well-formed UTF-8. Every sequence that does not decode
// becomes U+FFFD, as in a browser, and decoding goes on after it. Throws site::Error when the
// system cannot decode the charset.
std::string to_utf8(Charset charset, std::string_view body);

} // namespace site
