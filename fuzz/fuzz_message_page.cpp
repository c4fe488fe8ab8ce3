// A message page as any site might send it: its table rows read into messages.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"
#include "site/text/page_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    try {
        const site::Document page(site::prepare_page_text(body, "text/html"));
        const std::vector<site::MessageEntry> entries =
            site::read_messages(site::prepare_page_text(body, "text/html"));
        fuzz::require(entries.size() <= page.query(site::xpath::message_rows).size(),
                      "at most one message per table row");
        for (const site::MessageEntry &entry : entries)
            fuzz::require(fuzz::is_utf8(entry.content) && fuzz::is_utf8(entry.time),
                          "messages are UTF-8");
    } catch (const site::Error &) {
        // A body in which the parser finds no element is refused; that is the expected outcome.
    }
    return 0;
}
