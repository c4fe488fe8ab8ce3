#pragma once

#include "site/text/charset.h"

#include <string>
#include <string_view>

namespace site {

// A response body made ready for libxml2's HTML parser.
struct PageText {
    // Well-formed UTF-8 without a byte-order mark, holding nothing that would make libxml2 stop
    // reading early or read the text otherwise than a browser, and within the markup limits.
    std::string text;
    Charset charset;
    CharsetSource charset_from;
};

// The one preparation of a page before it is parsed: detects its charset, decodes it, makes it
// safe for libxml2 and checks the markup limits. Throws site::Error for a page beyond a limit.
PageText prepare_page_text(std::string_view body, std::string_view content_type);
// The same, taking the body's bytes for the text where they need no change.
PageText prepare_page_text(std::string &&body, std::string_view content_type);

} // namespace site
