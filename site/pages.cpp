/*
 * Turns the strings that XPath queries select from a parsed page into listings and message
 * entries. Listings come from four parallel lists joined by index, while messages are read row by
 * row, so a short row cannot shift another row's cells.
 */
#include "pages.h"

#include "error.h"

#include <algorithm>
#include <utility>

namespace site {

std::vector<Listing> pair_listings(std::vector<std::string> numbers, std::vector<std::string> links,
                                   std::vector<std::string> statuses,
                                   std::vector<std::string> countries) {
    // The shortest list sets the count, so no index runs past an end: 3 numbers with 2 statuses
    // give at most 2 listings, and the surplus is dropped.
    const std::size_t count =
        std::min({numbers.size(), links.size(), statuses.size(), countries.size()});
    std::vector<Listing> listings;
    listings.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        listings.push_back({std::move(numbers[i]), std::move(links[i]), std::move(statuses[i]),
                            std::move(countries[i])});
    return listings;
}

ListPage read_list_page(const Document &page) {
    std::vector<std::string> numbers = page.query(xpath::numbers, max_listings_per_page);
    std::vector<std::string> links = page.query(xpath::links, max_listings_per_page);
    std::vector<std::string> statuses = page.query(xpath::statuses, max_listings_per_page);
    std::vector<std::string> countries = page.query(xpath::countries, max_listings_per_page);
    // Taken before the lists are moved from; unequal counts show that pairing dropped entries.
    const ListCounts counts{numbers.size(), statuses.size(), links.size(), countries.size()};
    ListPage read{pair_listings(std::move(numbers), std::move(links), std::move(statuses),
                                std::move(countries)),
                  counts};
    // One oversized field refuses the whole page; a field of exactly `max_field_bytes` passes, and
    // entries dropped in pairing are not measured.
    for (const Listing &listing : read.listings)
        for (const std::string *field :
             {&listing.number, &listing.link, &listing.status, &listing.country})
            if (field->size() > max_field_bytes)
                throw Error("a listing holds a text longer than " +
                            std::to_string(max_field_bytes) + " bytes");
    return read;
}

std::vector<Listing> read_listings(const Document &page) {
    return read_list_page(page).listings;
}

std::vector<MessageEntry> read_messages(const Document &page) {
    std::vector<MessageEntry> entries;
    for (std::vector<std::string> &cells : page.child_texts(xpath::message_rows, "td", 3)) {
        // A row without a second `td`, such as a header row of `th` cells, is no message; the
        // first cell is never used, and a missing third becomes an empty string.
        if (cells.size() < 2)
            continue;
        entries.push_back(
            {std::move(cells[1]), cells.size() > 2 ? std::move(cells[2]) : std::string()});
    }
    return entries;
}

bool has_message_table(const Document &page) {
    return !page.query(xpath::message_table).empty();
}

} // namespace site
