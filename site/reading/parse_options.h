#pragma once

#include <cstddef>
#include <string>

struct _xmlParserCtxt;

namespace site {

// The options of libxml2's HTML parser with which both readers parse a page, the tree's and the
// one pass. With them libxml2 sets no bound on the depth of the tree, which the readers set
// themselves.
extern const int html_parse_options;

// Without the huge option, libxml2 stops building the tree, silently, at a text node of 10 MB
// (which NUL bytes, made three bytes each, reach from 3.4 MB) or at a depth of 256, which a messy
// page with unclosed advertisements passes. So pages are parsed with the option, the searches of
// the open elements that grow with the depth are bounded by their work (ParseGuard), and the
// parse stops at this depth itself, far beyond any such page.
inline constexpr int max_depth = 4096;

// Bounds on what one list page may give, far above what real pages hold (10 listings, numbers
// of under 20 characters), so that a hostile page cannot make the table hold millions of rows or
// a cell megabytes of text. A page above either is refused.
inline constexpr std::size_t max_listings_per_page = 1000;
inline constexpr std::size_t max_field_bytes = 1024;
// And on the rows of a message page's table, which real pages hold a few dozen of.
inline constexpr std::size_t max_message_rows = 1000;

// Runs libxml2's HTML parser, with html_parse_options and the handlers that `parser` holds, on
// `text`, prepared text (PageText), where it lies: libxml2 neither copies it nor converts it, as
// UTF-8 is what it reads anyway. Throws site::Error when it cannot start, and for text that holds
// a NUL byte, which prepared text never does.
void parse_html(_xmlParserCtxt *parser, const std::string &text);

} // namespace site
