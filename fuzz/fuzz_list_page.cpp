// A list page as any site might send it: its four queries and their pairing into listings.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"
#include "site/text/page_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    try {
        // The body is prepared twice because the raw queries and read_listings each work on their
        // own document. The lists from this one are what the listings are measured against below.
        const site::Document page(site::prepare_page_text(body, "text/html"));
        const std::vector<std::string> numbers = page.query(site::xpath::numbers);
        const std::vector<std::string> links = page.query(site::xpath::links);
        const std::vector<std::string> statuses = page.query(site::xpath::statuses);
        const std::vector<std::string> countries = page.query(site::xpath::countries);
        const std::vector<site::Listing> listings =
            site::read_listings(site::prepare_page_text(body, "text/html"));

        // Pairing stops at the shortest list: with 5 numbers, 4 links, 5 statuses and 3 countries,
        // 3 listings are expected and the surplus entries of the other lists are dropped.
        std::size_t shortest = numbers.size();
        for (const auto *list : {&links, &statuses, &countries})
            shortest = std::min(shortest, list->size());
        fuzz::require(listings.size() == shortest, "one listing per entry of the shortest list");
        // The size check above has to come first: it ends the run on a mismatch, so index i is
        // within all four lists here.
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const site::Listing &listing = listings[i];
            // Comparing by position catches a listing that mixes entries, such as number 2 with
            // link 3, which a count alone would miss.
            fuzz::require(listing.number == numbers[i] && listing.link == links[i] &&
                              listing.status == statuses[i] && listing.country == countries[i],
                          "listing i holds entry i of each list");
            for (const std::string *text :
                 {&listing.number, &listing.link, &listing.status, &listing.country})
                fuzz::require(fuzz::is_utf8(*text), "entries are UTF-8");
        }
    } catch (const site::Error &) {
        // A body in which the parser finds no element is refused; that is the expected outcome.
    }
    return 0;
}
