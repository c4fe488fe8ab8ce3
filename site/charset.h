#pragma once

#include <string>
#include <string_view>

namespace site {

// The encoding to decode a page with: the charset of the Content-Type header, else a byte-order
// mark, else a meta charset in the first 1024 bytes, else UTF-8. Labels are mapped to the
// encodings that browsers use for them (gb2312 pages hold GBK text), and a label that to_utf8
// cannot decode falls back to UTF-8.
std::string detect_charset(std::string_view content_type, std::string_view body);

// The length of the byte-order mark of `charset` at the start of `body`, or 0.
std::size_t bom_length(std::string_view charset, std::string_view body);

bool is_utf8(std::string_view text);

// `body` decoded from `charset` (a name from detect_charset) into well-formed UTF-8. Every
// sequence that does not decode becomes U+FFFD, as in a browser, and decoding goes on after it.
// Throws site::Error for a charset that the system cannot convert from.
std::string to_utf8(std::string_view charset, std::string_view body);

} // namespace site
