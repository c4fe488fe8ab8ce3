// One reading of a page against the XPath expressions that define it: the sample site's pages,
// the fuzz corpora and pages made to take each turn of libxml2's tree builder; and the bounds
// that the reading counts as it goes.

#include "reading_matches_xpath.h"
#include "sample_content.h"
#include "site/base/error.h"
#include "site/reading/page_reader.h"
#include "site/reading/pages.h"
#include "site_error.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// These three only open their elements. The tests close them, or leave them open, as the case
// needs.
const std::string header = "<div class=\"layui-card-header\">";
const std::string card_body = "<div class=\"layui-card-body layuiadmin-card-list\">";
const std::string message_table = "<table class=\"layui-table\"><tbody>";

// One complete card gives one entry to each of the four lists of a list page, so n cards make n
// listings.
std::string card(const std::string &status, const std::string &number) {
    // The number appears as the id, inside the link and as the visible text: "1" gives the id "1"
    // and the link "/message/1.html".
    return header + "<span>" + status + "</span></div>" + card_body + "<p id=\"" + number +
           "\"><a href=\"/message/" + number + ".html\">" + number + "</a></p></div>" +
           "<img class=\"guoqi\" title=\"中国\">";
}

// Zero times gives an empty string.
std::string repeated(const std::string &part, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

TEST(ReadingMatchesXPath, OnEveryPageOfTheSampleSite) {
    for (int n = 0; n < sample::page_count; ++n) {
        SCOPED_TRACE("list page " + std::to_string(n));
        expect_reading_matches_xpath(sample::list_page_html(n), "text/html; charset=utf-8");
    }
    std::vector<std::string> numbers{"10000000000"}; // not listed: a page without messages
    for (const sample::Listing &listing : sample::listings())
        numbers.push_back(listing.number);
    for (const std::string &number : numbers) {
        SCOPED_TRACE("message page of " + number);
        expect_reading_matches_xpath(sample::message_page_html(number), "text/html");
    }
}

// Each input as its fuzz target reads it: the charset target's first line is a Content-Type.
TEST(ReadingMatchesXPath, OnEveryInputOfTheFuzzCorpora) {
    std::size_t inputs = 0;
    for (const auto &target :
         std::filesystem::directory_iterator(std::filesystem::u8path(KELMORA_FUZZ_CORPUS_DIR))) {
        for (const auto &file : std::filesystem::directory_iterator(target.path())) {
            SCOPED_TRACE(file.path().u8string());
            const std::string input = testsite::read_file(file.path().u8string());
            if (target.path().filename() == "fuzz_charset") {
                const std::size_t newline = input.find('\n');
                expect_reading_matches_xpath(
                    newline == std::string::npos ? input : input.substr(newline + 1),
                    newline == std::string::npos ? "" : input.substr(0, newline));
            } else {
                expect_reading_matches_xpath(input, "text/html");
            }
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u) << "no corpus in " << KELMORA_FUZZ_CORPUS_DIR;
}

// Pages on which the tree differs from the markup as written.
struct TreeCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // characters that GoogleTest accepts there.
    std::string name;
    std::string html;
};

// GoogleTest prints parameters through this function. Without it, a report would carry a dump of
// the struct instead of the case's name.
void PrintTo(const TreeCase &item, std::ostream *out) {
    *out << item.name;
}

// Carries only the parameter. The parameterized tests run under "Pages/TreeBuilding", while the
// plain tests further down use "TreeBuilding", so a filter for one suite needs its own pattern.
class TreeBuilding : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeBuilding, ReadsWhatTheXPathReadsOnTheTree) {
    expect_reading_matches_xpath(GetParam().html, "text/html");
    // The expressions are run once more on the tree, to see whether the page gives anything.
    const site::PageLists lists = site::query_page_lists(
        site::Document(site::prepare_page_text(GetParam().html, "text/html")));
    // Two empty results would agree without proving a thing. Only statuses, numbers and message
    // rows count here, so a new case that gives nothing but links or countries fails.
    EXPECT_FALSE(lists.statuses.empty() && lists.numbers.empty() && lists.message_rows.empty())
        << "the page gives nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TreeBuilding,
    testing::Values(
        TreeCase{"CommentsAndInstructionsSplitText",
                 header + "<span>a<!-- x -->b<?php y ?>c<!---->d</span></div>"},
        TreeCase{"ReferencesJoinTheTextAround",
                 header + "<span>A&amp;B&#x4E2D;&lt;C&gt</span></div>"},
        // The parser hands text over in pieces of about 1,000 bytes: one node all the same.
        TreeCase{"LongTextIsOneNode",
                 header + "<span>" + repeated("在线x", 2000) + "</span></div>"},
        TreeCase{"QualifiedNamesAreReadByTheirLocalPart",
                 "<x:div class=\"layui-card-header\"><y:span>a</y:span><:span>b</:span>"
                 "<span:>c</span:><q:1>d</q:1></x:div><v:div class=\"layui-card-body "
                 "layuiadmin-card-list\"><w:p id=\"1\"><z:a href=\"/1\"></z:a></w:p></v:div>"
                 "<svg:img class=\"guoqi\" title=\"x\"><xml:img class=\"guoqi\" title=\"y\">"},
        TreeCase{"UnclosedElementsCloseWhereTheParserSays",
                 header + "<span>a<span>b</div><span>c" + card_body + "<p id=1><p id=2><a href=x>" +
                     "<div><p id=3></div>"},
        TreeCase{"ElementsOutOfPlace",
                 header + "<body><span>a</span><html lang=x><span>b<head>c</span><title>t" +
                     "</title></div><tbody><tr><td>1</td><td>x</td></tr></tbody>"},
        TreeCase{"ContentAfterTheDocumentEnds",
                 "<html><body>" + card("s1", "1") + "</body></html>" + card("s2", "2") +
                     "<!-- x -->" + card("s3", "3") + "</html>tail" + card("s4", "4")},
        TreeCase{"DoctypeAndCommentsBeforeAndBetween", "<!-- a --><!DOCTYPE html><?x?>" +
                                                           card("s1", "1") + "<!DOCTYPE html>" +
                                                           card("s2", "2")},
        TreeCase{"BlanksBetweenElements",
                 "\n " + header + " \n <span> </span>\t<span>\n</span> </div> \n" + card_body +
                     " <p id=\"1\"> <a href=\"x\"> </a> </p> </div> "},
        TreeCase{"TextBeforeAnyElement", "text " + card("s", "1") + " more"},
        TreeCase{"AttributesWithoutValues",
                 card_body + "<p id><a href></a></p></div><img class=\"guoqi\" title>" +
                     "<div class><span>x</span></div>" + header + "<span>y</span></div>"},
        TreeCase{"RepeatedAttributesKeepTheFirst",
                 card_body + "<p id=1 id=2><a href=a href=b></a></p></div>" +
                     "<div class=\"layui-card-header\" class=x><span>s</span></div>" +
                     "<div class=x class=\"layui-card-header\"><span>t</span></div>"},
        TreeCase{"MatchesInsideMatches",
                 header + "<span>a" + header + "<span>b</span></div>c</span></div>" + card_body +
                     "<p id=1>" + card_body + "<p id=2><a href=x></a></p></div><a href=y></a>" +
                     "</p></div>" + message_table + "<tr><td>1</td><td>a" + message_table +
                     "<tr><td>2</td><td>b</td><td>t2</td></tr></tbody></table>c</td><td>t1</td>" +
                     "</tr></tbody></table>"},
        TreeCase{"ScriptAndStyleHoldTheirTextRaw",
                 header + "<span>a<script>if (a<b) c();</script>b<style>p{}</style></span></div>" +
                     message_table + "<tr><td>1</td><td>a<script>x<y</script>b</td>" +
                     "<td><style>s</style>t</td></tr></tbody></table>"},
        TreeCase{"CellsOfARow",
                 message_table + "<tr><td>1</td><th>h</th><td>a<br>b<br></td><td></td>" +
                     "<td>4</td></tr><tr></tr><tr><td>only</td></tr><tr>x<td>1</td>" +
                     "<td> </td><td>t</td></tr></tbody></table>"},
        // A cell's text is kept as the page's own bytes while it is them: long, joined with
        // references, line ends that the parser changes, comments and nested tables.
        TreeCase{"MessageCellsAsWrittenAndNot",
                 message_table + "<tr><td>1</td><td>" + repeated("验证码 123456 ", 300) + "&amp;" +
                     repeated("x", 2000) + "</td><td>t&lt;1</td></tr><tr><td>2</td>" +
                     "<td>a\r\nb\rc" + repeated("长", 1000) + "</td><td>&#x4E2D;</td></tr>" +
                     "<tr><td>3</td><td>x<!-- c -->y" + repeated("z", 1500) + "<b>b</b>w</td>" +
                     "<td>&lt;</td></tr><tr><td>4</td><td>&amp;amp; a</td><td></td></tr>" +
                     "</tbody></table>"},
        TreeCase{"OneMessageIsMostOfThePage",
                 message_table + "<tr><td>1</td><td>" + repeated("Use 712889 as your code. ", 400) +
                     "</td><td>t</td></tr><tr><td>2</td><td>" + repeated("短", 100) +
                     "</td></tr></tbody></table>"},
        TreeCase{"PageEndsInsideAMessage",
                 message_table + "<tr><td>1</td><td>" + repeated("abc ", 600)},
        TreeCase{"PageEndsInsideAStartTag",
                 card("s", "1") + header + "<span>a</span><span class=\"x\""},
        TreeCase{"PageEndsInsideText", card("s", "1") + header + "<span>a&am"},
        TreeCase{"AsDeepAsTheTreeGoes",
                 card("s1", "1") + repeated("<div>", site::max_depth - 10) + card("s2", "2") +
                     repeated("</div>", site::max_depth - 10) + card("s3", "3")}),
    [](const auto &info) { return info.param.name; });

// Both stop at the same depth, and a page read in part is refused rather than read short.
TEST(TreeBuilding, APageDeeperThanTheTreeGoesIsRefusedByBoth) {
    // Fifty levels past the limit, so the second card lies too deep however the outer elements are
    // counted. The first and third cards stand outside the nesting.
    const std::string page = card("s1", "1") + repeated("<div>", site::max_depth + 50) +
                             card("s2", "2") + repeated("</div>", site::max_depth + 50) +
                             card("s3", "3");
    // The comparison comes first: it shows that the two agree on this page, before the refusal by
    // read_page is checked.
    expect_reading_matches_xpath(page, "text/html");
    EXPECT_THROW(site::read_page(site::prepare_page_text(page, "text/html")), site::Error);
}

// Beyond the 10,000,000 bytes at which libxml2's tree builder would cut a text node short by
// default, the text is read whole, and the listings after it too.
TEST(TreeBuilding, ATextNodePastTheDefaultLimitIsReadWhole) {
    // The long text stands in a header of its own, without a number, between two full cards. That
    // makes three statuses but only two numbers.
    const std::string page = card("s1", "1") + header + "<span>" +
                             std::string(10'000'000 + 5000, 'x') + "</span></div>" +
                             card("s2", "2");
    expect_reading_matches_xpath(page, "text/html");
    const site::PageLists lists = site::read_page(site::prepare_page_text(page, "text/html"));
    // Stops the test if the count is wrong, because the next line reads the second entry.
    ASSERT_EQ(lists.statuses.size(), 3u);
    EXPECT_EQ(lists.statuses[1].size(), 10'005'000u);
    // The "2" comes from the card after the long text, so the reading went on past it.
    EXPECT_EQ(lists.numbers, (Strings{"1", "2"}));
}

// A span with 50,000 text nodes between comments, 407 KB: the XPath of the statuses sorts them
// by walking back over their earlier siblings, which took 23 to 40 s; the reading follows the
// page once.
TEST(Bounds, FiftyThousandTextNodesAreReadAndRefused) {
    // Each empty comment ends a text node, so every "x" is an entry of its own instead of part of
    // one long text. At 8 bytes a piece, the 50,000 pieces alone make 400,000 bytes.
    const std::string page =
        card("s", "1") + header + "<span>" + repeated("x<!---->", 50'000) + "</span></div>";
    ASSERT_GT(page.size(), 400'000u);
    const site::PageLists lists = site::read_page(site::prepare_page_text(page, "text/html"));
    // The 50,000 pieces and the status of the card before them. Called without limits, read_page
    // keeps them all.
    ASSERT_EQ(lists.statuses.size(), 50'001u);
    EXPECT_EQ(lists.statuses[0], "s");
    EXPECT_EQ(lists.statuses[50'000], "x");
    // The bound of 1000 entries is applied by read_listings. The page has a single number, link
    // and country, so the error can name only the statuses.
    EXPECT_EQ(error_of([&] { site::read_listings(site::prepare_page_text(page, "text/html")); }),
              std::string("more than 1000 entries for ") + site::xpath::statuses);
}

// The deadline of the request that fetched a page holds for its reading too.
TEST(Bounds, AReadingPastItsDeadlineIsCutShort) {
    // Prepared before any deadline is set, so only the reading itself is measured against it.
    const site::PageText page = site::prepare_page_text(repeated(card("s", "1"), 10), "text/html");
    site::ReadLimits limits;
    // Already past when the reading starts, so the result does not depend on the speed of the
    // machine. Even a page of ten cards must notice it.
    limits.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    EXPECT_EQ(error_of([&] { site::read_page(page, limits); }),
              "the time ran out while the page was being read");
    // The same page and limits with time to spare give all ten numbers, which shows that the
    // deadline alone caused the refusal.
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(site::read_page(page, limits).numbers, Strings(10, "1"));
}

// The one entry and one byte more are what tell a list or text exactly at its bound from one
// beyond it, without keeping the rest.
TEST(Bounds, ReadingKeepsOneEntryAndOneByteBeyondEachBound) {
    const std::string page = repeated(card("status", "123456789"), 5) + message_table +
                             "<tr><td>1</td><td>" + std::string(50, 'm') + "</td></tr>";
    const site::PageLists lists =
        site::read_page(site::prepare_page_text(page, "text/html"), {2, 4});
    // With limits of 2 entries and 4 bytes, 3 entries of 5 bytes remain: "status" becomes "statu",
    // "123456789" becomes "12345".
    EXPECT_EQ(lists.statuses, Strings(3, "statu"));
    EXPECT_EQ(lists.numbers, Strings(3, "12345"));
    EXPECT_EQ(lists.links, Strings(3, "/mess"));
    // The cut counts bytes, not characters. The country takes 6 bytes in UTF-8, so its second
    // character loses the last one.
    EXPECT_EQ(lists.countries, Strings(3, std::string("中国").substr(0, 5)));
    ASSERT_EQ(lists.message_rows.size(), 1u);
    EXPECT_EQ(lists.message_rows[0], (Strings{"1", std::string(50, 'm')})) << "rows are unbounded";
}

// The refusals of a list page, in the order that they are checked.
struct BoundCase {
    std::string name;
    std::string html;
    std::string error; // empty: the page is read
};

// Keeps pages of many kilobytes out of the test reports, as for the tree cases.
void PrintTo(const BoundCase &item, std::ostream *out) {
    *out << item.name;
}

class ListingBounds : public testing::TestWithParam<BoundCase> {};

// A refusal must match in its whole text, not just in part, so the wording and the expression it
// names are fixed here too.
TEST_P(ListingBounds, RefuseAsTheyDid) {
    if (GetParam().error.empty())
        EXPECT_NO_THROW(site::read_listings(site::prepare_page_text(GetParam().html, "text/html")));
    else
        EXPECT_EQ(error_of([this] {
                      site::read_listings(site::prepare_page_text(GetParam().html, "text/html"));
                  }),
                  GetParam().error);
}

// The same message serves for numbers and statuses; it does not say which text was too long.
const std::string too_long = "a listing holds a text longer than 1024 bytes";
// The last length accepted, and after it the first one refused. Digits let the same strings stand
// in for a number or a status.
const std::string bytes_1024(1024, '1');
const std::string bytes_1025(1025, '1');

// Several cases break more than one bound, to fix the order of the checks. With 1001 cards all
// four lists are too long and the numbers are named; with too many countries and statuses, the
// statuses are named although the countries come first in the page. Counts go before lengths, so a
// number of 1025 bytes is not mentioned when there are 1002 countries. In the last case two
// statuses meet one number, which makes one listing, and the long second status is paired with
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingBounds,
    testing::Values(
        BoundCase{"AsManyAsAPageMayHold", repeated(card("s", "1"), 1000), ""},
        BoundCase{"OneListingTooMany", repeated(card("s", "1"), 1001),
                  std::string("more than 1000 entries for ") + site::xpath::numbers},
        BoundCase{"OneLinkTooMany",
                  card_body + "<p id=1>" + repeated("<a href=x></a>", 1001) + "</p></div>",
                  std::string("more than 1000 entries for ") + site::xpath::links},
        BoundCase{"OneStatusTooManyAfterTheCountries",
                  repeated("<img class=guoqi title=c>", 1001) + header +
                      repeated("<span>s</span>", 1001) + "</div>",
                  std::string("more than 1000 entries for ") + site::xpath::statuses},
        BoundCase{"OneCountryTooMany", repeated("<img class=guoqi title=c>", 1001),
                  std::string("more than 1000 entries for ") + site::xpath::countries},
        // The link is "/message/" + number + ".html": 1,024 bytes too.
        BoundCase{"TextAtTheBound", card(bytes_1024, std::string(1010, '1')), ""},
        BoundCase{"NumberOneByteTooLong", card("s", bytes_1025), too_long},
        BoundCase{"StatusOneByteTooLong", card(bytes_1025, "1"), too_long},
        BoundCase{"CountOfEntriesComesFirst",
                  card("s", bytes_1025) + repeated("<img class=guoqi title=c>", 1001),
                  std::string("more than 1000 entries for ") + site::xpath::countries},
        // Only what is paired into a listing is bounded.
        BoundCase{"LongTextOfNoListing",
                  card("s", "1") + header + "<span>" + bytes_1025 + "</span></div>", ""}),
    [](const auto &info) { return info.param.name; });

} // namespace
