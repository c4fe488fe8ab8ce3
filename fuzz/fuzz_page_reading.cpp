// One reading of a page against the XPath expressions that define it, on any page: both refuse
// it with the same error, or both give the same lists, entry by entry.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/page_reader.h"
#include "site/reading/pages.h"
#include "site/text/page_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs to the end of the longer list, so a difference in length shows up as an entry too. With 2
// entries read and 3 from the XPath, entry 2 is printed as "(none)" against the XPath's text. The
// pair is printed before require() ends the run, because its message cannot say which entry
// differs.
void require_equal(const std::vector<std::string> &read, const std::vector<std::string> &xpath,
                   const char *list) {
    for (std::size_t i = 0; i < read.size() || i < xpath.size(); ++i) {
        if (i < read.size() && i < xpath.size() && read[i] == xpath[i])
            continue;
        std::fprintf(stderr, "%s, entry %zu: read \"%s\", XPath \"%s\"\n", list, i,
                     i < read.size() ? read[i].c_str() : "(none)",
                     i < xpath.size() ? xpath[i].c_str() : "(none)");
        fuzz::require(false, "the reading gives what the XPath gives");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    // Each side leaves either a value or an error message. An empty message stands for success,
    // which is what lets the two outcomes be compared as plain strings.
    std::optional<site::PageLists> xpath;
    std::string xpath_error;
    try {
        xpath = site::query_page_lists(site::Document(site::prepare_page_text(body, "text/html")));
    } catch (const site::Error &error) {
        xpath_error = error.what();
    }
    std::optional<site::PageLists> read;
    std::string read_error;
    try {
        read = site::read_page(site::prepare_page_text(body, "text/html"));
    } catch (const site::Error &error) {
        read_error = error.what();
    }
    if (read_error != xpath_error)
        std::fprintf(stderr, "read: \"%s\", XPath: \"%s\"\n", read_error.c_str(),
                     xpath_error.c_str());
    // One comparison covers three cases: both succeeded, both failed alike, or they parted. The
    // messages must match word for word, so a refusal for another reason counts as a difference.
    fuzz::require(read_error == xpath_error, "the reading refuses what the XPath refuses");
    // With the errors equal, testing one side is enough: `read` is dereferenced below on the
    // strength of the check above.
    if (!xpath)
        return 0;
    require_equal(read->statuses, xpath->statuses, "statuses");
    require_equal(read->numbers, xpath->numbers, "numbers");
    require_equal(read->links, xpath->links, "links");
    require_equal(read->countries, xpath->countries, "countries");
    // Must precede the loop, which indexes the XPath's rows by the reading's row count.
    fuzz::require(read->message_rows.size() == xpath->message_rows.size(),
                  "as many message rows as the XPath gives");
    for (std::size_t row = 0; row < read->message_rows.size(); ++row)
        require_equal(read->message_rows[row], xpath->message_rows[row],
                      ("message row " + std::to_string(row)).c_str());
    fuzz::require(read->contents == xpath->contents && read->times == xpath->times,
                  "as many contents and times as the XPath gives");
    fuzz::require(read->message_table == xpath->message_table,
                  "a message table where the XPath finds one");
    return 0;
}
