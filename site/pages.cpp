#include "pages.h"

#include "error.h"

#include <algorithm>
#include <utility>

namespace site {

std::vector<Listing> pair_listings(std::vector<std::string> numbers, std::vector<std::string> links,
                                   std::vector<std::string> statuses,
                                   std::vector<std::string> countries) {
    const std::size_t count =
        std::min({numbers.size(), links.size(), statuses.size(), countries.size()});
    std::vector<Listing> listings;
    listings.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        listings.push_back({std::move(numbers[i]), std::move(links[i]), std::move(statuses[i]),
                            std::move(countries[i])});
    return listings;
}

std::vector<Listing> read_listings(const Document &page) {
    std::vector<Listing> listings =
        pair_listings(page.query(xpath::numbers, max_listings_per_page),
                      page.query(xpath::links, max_listings_per_page),
                      page.query(xpath::statuses, max_listings_per_page),
                      page.query(xpath::countries, max_listings_per_page));
    for (const Listing &listing : listings)
        for (const std::string *field :
             {&listing.number, &listing.link, &listing.status, &listing.country})
            if (field->size() > max_field_bytes)
                throw Error("a listing holds a text longer than " +
                            std::to_string(max_field_bytes) + " bytes");
    return listings;
}

std::vector<MessageEntry> read_messages(const Document &page) {
    std::vector<MessageEntry> entries;
    for (std::vector<std::string> &cells : page.child_texts(xpath::message_rows, "td", 3)) {
        if (cells.size() < 2)
            continue;
        entries.push_back(
            {std::move(cells[1]), cells.size() > 2 ? std::move(cells[2]) : std::string()});
    }
    return entries;
}

} // namespace site
