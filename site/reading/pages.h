#pragma once

#include "site/reading/page_reader.h"
#include "site/reading/parse_options.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

class Document;

// One listing of a list page. The link only counts towards the number of listings.
struct Listing {
    std::string number;
    std::string link;
    std::string status;
    std::string country;
};

// One message of a message page.
struct MessageEntry {
    std::string content;
    std::string time;
};

// What Kelmora reads from a page is defined by these XPath 1.0 expressions on the tree that
// Document builds; read_page gives the same in one pass without the tree.
namespace xpath {
inline constexpr const char *statuses = "//div[@class=\"layui-card-header\"]/span/text()";
inline constexpr const char *numbers =
    "//div[@class=\"layui-card-body layuiadmin-card-list\"]/p/@id";
inline constexpr const char *links =
    "//div[@class=\"layui-card-body layuiadmin-card-list\"]/p/a/@href";
inline constexpr const char *countries = "//img[@class=\"guoqi\"]/@title";
// A message row's cells are the first three "td" children of each row that this selects.
inline constexpr const char *message_rows = "//table[@class=\"layui-table\"]/tbody/tr";
inline constexpr const char *contents = "//table[@class=\"layui-table\"]/tbody/tr/td[2]/text()";
inline constexpr const char *times = "//table[@class=\"layui-table\"]/tbody/tr/td[3]/text()";
inline constexpr const char *message_table = "(//table[@class=\"layui-table\"][tbody])[1]/@class";
} // namespace xpath

// Listing i takes entry i of each list, while all four lists have one: the shortest list wins.
std::vector<Listing> pair_listings(std::vector<std::string> numbers, std::vector<std::string> links,
                                   std::vector<std::string> statuses,
                                   std::vector<std::string> countries);

// The number of entries of each of a list page's four lists.
struct ListCounts {
    std::size_t numbers = 0;
    std::size_t statuses = 0;
    std::size_t links = 0;
    std::size_t countries = 0;

    // All four the same, so that pairing by position pairs each number with its own entries.
    bool aligned() const { return numbers == statuses && numbers == links && numbers == countries; }
};

struct ListPage {
    std::vector<Listing> listings;
    ListCounts counts;
};

// The four lists paired (pair_listings) with their lengths, each listing's texts checked against
// max_field_bytes: the end of every reader's list page. Throws site::Error for a longer text.
ListPage list_page_of(std::vector<std::string> numbers, std::vector<std::string> links,
                      std::vector<std::string> statuses, std::vector<std::string> countries);

// The lists of `page` by the expressions above: the definition that read_page follows. Each
// expression walks the whole tree, so this is for checking read_page, not for reading pages.
PageLists query_page_lists(const Document &page);

// A list page, prepared (PageText): its four lists, paired by position, with the lists' lengths.
// Throws site::Error for a page that is no page (see Document), and when a list has more than
// max_listings_per_page entries or an entry of a listing is longer than max_field_bytes. The
// reading, and so each function below, stops at `deadline` with an error. The built-in reading
// behind reading.h's entry, which is how the program reads pages.
ListPage read_list_page(const PageText &page, Deadline deadline = std::nullopt);

// read_list_page's listings.
std::vector<Listing> read_listings(const PageText &page);

// The messages of a message page, one per table row that has a second or third cell. A cell's
// direct text nodes are joined with "\n", so a content split by a line break stays one message
// with its own time, and an empty cell is an empty text rather than a shift of every later pair.
// Throws site::Error for a page that is no page, and when the table has more than
// max_message_rows rows.
std::vector<MessageEntry> read_messages(const PageText &page, Deadline deadline = std::nullopt);

// read_messages, or nothing when the page holds no message table at all, with rows or without;
// a table without a tbody, whose rows Kelmora cannot read, is none.
// A page without one (an error or a challenge page sent with status 200) is no reading of a
// number's messages, unlike a table without rows.
std::optional<std::vector<MessageEntry>> read_message_table(const PageText &page,
                                                            Deadline deadline = std::nullopt);

// The lists of a message page, read as read_messages reads them, row limit included.
PageLists read_message_page_lists(const PageText &page, Deadline deadline = std::nullopt);
// The same, taking the page's text, as read_page does.
PageLists read_message_page_lists(PageText &&page, Deadline deadline = std::nullopt);

// Whether the page holds the message table, by the expression above: the definition that
// read_message_table follows.
bool has_message_table(const Document &page);

} // namespace site
