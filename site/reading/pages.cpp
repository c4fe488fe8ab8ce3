#include "site/reading/pages.h"

#include "site/base/error.h"
#include "site/reading/document.h"

#include <algorithm>
#include <utility>

namespace site {

std::vector<Listing> pair_listings(std::vector<std::string> numbers, std::vector<std::string> links,
                                   std::vector<std::string> statuses,
                                   std::vector<std::string> countries) {
    // With 10 numbers, 10 links, 9 statuses and 10 countries this is 9: the tenth number is
    // dropped and no index passes the end of a list. One empty list means no listings.
    const std::size_t count =
        std::min({numbers.size(), links.size(), statuses.size(), countries.size()});
    std::vector<Listing> listings;
    listings.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        listings.push_back({std::move(numbers[i]), std::move(links[i]), std::move(statuses[i]),
                            std::move(countries[i])});
    return listings;
}

PageLists query_page_lists(const Document &page) {
    PageLists lists;
    lists.statuses = page.query(xpath::statuses);
    lists.numbers = page.query(xpath::numbers);
    lists.links = page.query(xpath::links);
    lists.countries = page.query(xpath::countries);
    lists.message_rows = page.child_texts(xpath::message_rows, "td", 3);
    // Only the sizes are kept. They count text nodes, not cells, so a content split by a line
    // break adds two here but stays one row in message_rows.
    lists.contents = page.query(xpath::contents).size();
    lists.times = page.query(xpath::times).size();
    lists.message_table = has_message_table(page);
    return lists;
}

ListPage list_page_of(std::vector<std::string> numbers, std::vector<std::string> links,
                      std::vector<std::string> statuses, std::vector<std::string> countries) {
    // Counted before the moves below empty the lists. The counts keep a misalignment visible that
    // pairing has cut off.
    const ListCounts counts{numbers.size(), statuses.size(), links.size(), countries.size()};
    ListPage read{pair_listings(std::move(numbers), std::move(links), std::move(statuses),
                                std::move(countries)),
                  counts};
    // Only paired listings are checked: a long entry past the end of the shortest list is dropped
    // without an error. A text of 1024 bytes passes and one of 1025 is refused.
    for (const Listing &listing : read.listings)
        for (const std::string *field :
             {&listing.number, &listing.link, &listing.status, &listing.country})
            if (field->size() > max_field_bytes)
                throw Error("a listing holds a text longer than " +
                                std::to_string(max_field_bytes) + " bytes",
                            Failure::page_refused);
    return read;
}

ListPage read_list_page(const PageText &page, Deadline deadline) {
    ReadLimits limits;
    // The reader keeps one entry more than this, so 1001 entries tell an overfull page from one
    // that holds exactly 1000.
    limits.max_entries = max_listings_per_page;
    limits.max_field_bytes = max_field_bytes;
    limits.deadline = deadline;
    PageLists lists = read_page(page, limits);
    // Each list goes with its expression so that the error can name it. The pointers are used up
    // before the lists are moved out below.
    const std::pair<const std::vector<std::string> *, const char *> counted[] = {
        {&lists.numbers, xpath::numbers},
        {&lists.links, xpath::links},
        {&lists.statuses, xpath::statuses},
        {&lists.countries, xpath::countries}};
    for (const auto &[list, expression] : counted)
        if (list->size() > max_listings_per_page)
            throw Error("more than " + std::to_string(max_listings_per_page) + " entries for " +
                            expression,
                        Failure::page_refused);
    return list_page_of(std::move(lists.numbers), std::move(lists.links), std::move(lists.statuses),
                        std::move(lists.countries));
}

std::vector<Listing> read_listings(const PageText &page) {
    return read_list_page(page).listings;
}

namespace {

std::vector<MessageEntry> messages_of(std::vector<std::vector<std::string>> rows) {
    std::vector<MessageEntry> entries;
    for (std::vector<std::string> &cells : rows) {
        // A row with no second cell, such as a heading row of "th" cells, gives no message. A row
        // with two cells gives one whose time is empty.
        if (cells.size() < 2)
            continue;
        entries.push_back(
            {std::move(cells[1]), cells.size() > 2 ? std::move(cells[2]) : std::string()});
    }
    return entries;
}

} // namespace

namespace {

template <typename Page> PageLists message_page_lists(Page &&page, Deadline deadline) {
    ReadLimits limits;
    limits.max_message_rows = max_message_rows;
    limits.deadline = deadline;
    PageLists lists = read_page(std::forward<Page>(page), limits);
    if (lists.message_rows.size() > max_message_rows)
        throw Error("more than " + std::to_string(max_message_rows) + " entries for " +
                        xpath::message_rows,
                    Failure::page_refused);
    return lists;
}

} // namespace

PageLists read_message_page_lists(const PageText &page, Deadline deadline) {
    return message_page_lists(page, deadline);
}

PageLists read_message_page_lists(PageText &&page, Deadline deadline) {
    return message_page_lists(std::move(page), deadline);
}

std::vector<MessageEntry> read_messages(const PageText &page, Deadline deadline) {
    return messages_of(read_message_page_lists(page, deadline).message_rows);
}

std::optional<std::vector<MessageEntry>> read_message_table(const PageText &page,
                                                            Deadline deadline) {
    PageLists lists = read_message_page_lists(page, deadline);
    // The rows alone cannot tell a missing table from an empty one, as both give zero rows; this
    // flag does.
    if (!lists.message_table)
        return std::nullopt;
    return messages_of(std::move(lists.message_rows));
}

bool has_message_table(const Document &page) {
    // The expression selects at most one node, the class attribute of the first matching table, so
    // the result holds one entry or none.
    return !page.query(xpath::message_table).empty();
}

} // namespace site
