#pragma once

#include "site/reading/parse_guard.h"
#include "site/text/page_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// What Kelmora reads from a page, each list in document order.
struct PageLists {
    std::vector<std::string> statuses;
    std::vector<std::string> numbers;
    std::vector<std::string> links;
    std::vector<std::string> countries;
    // For each row of the message table, the direct text of each of its first three cells, the
    // cell's text nodes joined with "\n".
    std::vector<std::vector<std::string>> message_rows;
    // The text nodes of the rows' second cells and of their third: the entries that pairing
    // contents with times by position would see.
    std::size_t contents = 0;
    std::size_t times = 0;
    // Whether the page holds the message table's body at all, with rows or without: rows that
    // stand outside a tbody are no rows that Kelmora reads.
    bool message_table = false;
};

// Bounds counted while the page is read: each of the four lists of a list page keeps at most
// `max_entries` + 1 entries and an entry at most `max_field_bytes` + 1 bytes, and the message
// table at most `max_message_rows` + 1 rows, enough to tell that a bound was passed without
// holding what lies beyond it.
struct ReadLimits {
    std::size_t max_entries = SIZE_MAX;
    std::size_t max_field_bytes = SIZE_MAX;
    std::size_t max_message_rows = SIZE_MAX;
    // When the reading is cut short, as the time of the request that fetched the page runs out.
    Deadline deadline = std::nullopt;
};

// Reads `page`, the text that Document parses too, in one pass of libxml2's HTML parser without
// building its tree: the lists that the expressions of pages.h select on the tree that Document
// builds from the same text. Throws site::Error when the parser finds no element at all, and when
// the reading stops early (ParseGuard), at the deadline too.
PageLists read_page(const PageText &page, const ReadLimits &limits = {});
// The same, taking the page's text: a message that stands in the page as it is and is most of
// it keeps the page's memory, rather than a copy of it beside the page.
PageLists read_page(PageText &&page, const ReadLimits &limits = {});

} // namespace site
