/*
 * Checks how HTML becomes listings and messages: a body goes through site::prepare_page_text and
 * then into a site::Document for XPath queries, or into site::read_listings and
 * site::read_messages. Small fixtures pin the matching rules one at a time, and the sample pages
 * then check whole pages against the data behind them. Three of the parameterised tests also hand
 * their HTML to expect_reading_matches_xpath. The last tests separate a body that is no page,
 * which throws site::Error, from a page that merely has nothing to match, which gives empty
 * results. The tests share only constants and helper functions, so they need no order.
 */
#include "reading_matches_xpath.h"
#include "sample_content.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
// Messages as (content, time) pairs, which gtest compares and prints.
using Messages = std::vector<std::pair<std::string, std::string>>;

// Keeps order and count, and keeps an entry with empty content as a pair with an empty first half,
// so a dropped message shows up as a difference.
Messages pairs(const std::vector<site::MessageEntry> &entries) {
    Messages result;
    for (const site::MessageEntry &entry : entries)
        result.emplace_back(entry.content, entry.time);
    return result;
}

// Runs the whole way from HTML to pairs. The content type names no charset, so a fixture without a
// byte order mark or meta tag is read as UTF-8.
Messages messages_of(const std::string &html) {
    return pairs(site::read_messages(site::prepare_page_text(html, "text/html")));
}

// The Document is a temporary that dies with the return statement; the strings returned own their
// text and outlive it.
std::vector<std::string> query(const std::string &html, const char *xpath) {
    return site::Document(site::prepare_page_text(html, "text/html")).query(xpath);
}

// Shared by the tables of this file, and usable for any case type with a name member. GoogleTest
// requires the names within one suite to be unique and rejects spaces and punctuation.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

// The matching rules of the page queries, each on a small fixture.
struct QueryCase {
    std::string name;
    std::string html;
    // A bare pointer, so it must refer to text that lives as long as the tests run, such as a
    // string literal.
    const char *xpath;
    // The matches in document order. An empty string is a match too: a p with id="" yields "",
    // while a p without an id yields nothing, hence {"2", ""} in the row for a missing id.
    Strings expected;
};

void PrintTo(const QueryCase &item, std::ostream *out) {
    *out << item.name;
}

class PageQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(PageQuery, YieldsExactlyTheMatchingEntries) {
    EXPECT_EQ(query(GetParam().html, GetParam().xpath), GetParam().expected);
    // Gets only the HTML and not the expression of the row, so its outcome does not depend on
    // which query the row tries.
    expect_reading_matches_xpath(GetParam().html, "text/html");
}

// Left open, so each user adds its own content and the closing tag. Being a plain pointer, it must
// be wrapped in std::string or joined to one before another literal can be added to it.
const char *const header = "<div class=\"layui-card-header\">";
// Both classes in this order with a single space between them. The queries compare the attribute
// as one string, so a second space or the reverse order matches nothing, as two of the rows show.
const char *const card_body = "<div class=\"layui-card-body layuiadmin-card-list\">";

// Text is matched node by node: "在<i>x</i>线<br>号" gives 在, 线 and 号 as three entries, and x is left
// out because it belongs to the inner element. Nothing is trimmed, so " 165 300 " keeps its outer
// spaces. The exact class match keeps the notice card with layui-bg-cyan out of the statuses. A
// browser would add a missing tbody to a table, but here none is added, so a path through /tbody/
// finds rows only where the markup has one.
INSTANTIATE_TEST_SUITE_P(
    Rules, PageQuery,
    testing::Values(
        QueryCase{"ClassMatchesWholeAttribute",
                  std::string(header) + "<span>在线</span></div>",
                  site::xpath::statuses,
                  {"在线"}},
        QueryCase{"ClassWithSecondClassDoesNotMatch",
                  "<div class=\"layui-card-header layui-bg-cyan\"><span>公告</span></div>",
                  site::xpath::statuses,
                  {}},
        QueryCase{"ClassesInOtherOrderDoNotMatch",
                  "<div class=\"layuiadmin-card-list layui-card-body\"><p id=\"1\"></p></div>",
                  site::xpath::numbers,
                  {}},
        QueryCase{"ClassesWithOtherSpacingDoNotMatch",
                  "<div class=\"layui-card-body  layuiadmin-card-list\"><p id=\"1\"></p></div>",
                  site::xpath::numbers,
                  {}},
        QueryCase{"TwoSpansGiveTwoStatuses",
                  std::string(header) + "<span>在线</span><span>新号码</span></div>",
                  site::xpath::statuses,
                  {"在线", "新号码"}},
        QueryCase{"TextSplitByChildElementGivesEachTextNode",
                  std::string(header) + "<span>在<i>x</i>线<br>号</span></div>",
                  site::xpath::statuses,
                  {"在", "线", "号"}},
        QueryCase{"NoDirectTextGivesNothing",
                  std::string(header) + "<span><b>在线</b></span><span></span></div>",
                  site::xpath::statuses,
                  {}},
        QueryCase{"MissingIdIsSkipped",
                  std::string(card_body) + "<p>1</p><p id=\"2\"></p><p id=\"\"></p></div>",
                  site::xpath::numbers,
                  {"2", ""}},
        QueryCase{"MissingHrefIsSkipped",
                  std::string(card_body) +
                      "<p><a>x</a></p><p><a href=\"/message/2.html\">2</a></p></div>",
                  site::xpath::links,
                  {"/message/2.html"}},
        QueryCase{"MissingTitleIsSkipped",
                  "<img class=\"guoqi\" src=\"cn.png\"><img class=\"guoqi\" title=\"中国\">",
                  site::xpath::countries,
                  {"中国"}},
        QueryCase{"WhiteSpaceOfTextIsKept",
                  std::string(header) + "<span>  在线 \n\t</span><span> </span></div>",
                  site::xpath::statuses,
                  {"  在线 \n\t", " "}},
        QueryCase{"WhiteSpaceOfAttributeIsKept",
                  std::string(card_body) + "<p id=\" 165 300 \"></p></div>"
                                           "<img class=\"guoqi\" title=\" 中国 \">",
                  "//p/@id | //img/@title",
                  {" 165 300 ", " 中国 "}},
        QueryCase{"EntitiesAreDecoded",
                  std::string(header) + "<span>A&amp;B &lt;#&gt;</span></div>",
                  site::xpath::statuses,
                  {"A&B <#>"}},
        QueryCase{
            "NoTbodyIsAdded",
            "<table class=\"layui-table\"><tr><td>1</td><td>内容</td><td>时间</td></tr></table>",
            "//table[@class=\"layui-table\"]/tbody/tr/td[2]/text()",
            {}},
        QueryCase{
            "TbodyInMarkupIsFound",
            "<table class=\"layui-table\"><tbody><tr><td>1</td><td>内容</td><td>时间</td></tr>"
            "</tbody></table>",
            "//table[@class=\"layui-table\"]/tbody/tr/td[2]/text()",
            {"内容"}}),
    case_name<QueryCase>);

// Numeric character references that XML cannot hold, which libxml2 reads as a NUL that ends an
// attribute (so that "阅读短信" would ask for another number's page), read as browsers read them.
struct ReferenceCase {
    std::string name;
    // Raw markup, which may include the character after the reference. "&#0 " has no semicolon, so
    // its space is not part of the reference and must still be there behind U+FFFD.
    std::string reference;
    std::string read;
};

void PrintTo(const ReferenceCase &item, std::ostream *out) {
    *out << item.name;
}

class CharacterReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(CharacterReference, ReadsAsABrowserReadsIt) {
    const std::string &reference = GetParam().reference;
    // The same reference is placed in an attribute and in text, as the two are read by different
    // queries. The 138 behind it exposes a cut: an attribute that ended at the reference would
    // give just "+86". The first div is closed before the second opens, so neither fixture lies
    // inside the other.
    const std::string page = std::string(card_body) + "<p id=\"+86" + reference + "138\"></p>" +
                             "</div>" + header + "<span>在" + reference + "线</span></div>";
    const site::Document document(site::prepare_page_text(page, "text/html"));
    EXPECT_EQ(document.query(site::xpath::numbers), Strings{"+86" + GetParam().read + "138"});
    // One entry is expected, so the reference must not split the text into two nodes either.
    EXPECT_EQ(document.query(site::xpath::statuses), Strings{"在" + GetParam().read + "线"});
    expect_reading_matches_xpath(page, "text/html");
}

// Written out as bytes, so the expected values do not rest on the constant of the code under test.
const std::string fffd = "\xEF\xBF\xBD"; // U+FFFD

// The invalid values sit at or near the limits: D800 is the first surrogate, 57343 is DFFF and so
// the last one, and 110000 is one above the highest code point 10FFFF. The number with twenty
// nines does not fit into 64 bits, so a conversion that wrapped around could land on a valid
// character; it has to give U+FFFD instead. The valid row mixes decimal and hexadecimal and
// includes a character outside the basic plane, which takes four bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterReference,
    testing::Values(ReferenceCase{"Nul", "&#0;", fffd}, ReferenceCase{"NulInHex", "&#x0000;", fffd},
                    ReferenceCase{"NulWithoutSemicolon", "&#0 ", fffd + " "},
                    ReferenceCase{"Surrogate", "&#xD800;", fffd},
                    ReferenceCase{"LowSurrogateInDecimal", "&#57343;", fffd},
                    ReferenceCase{"AboveUnicode", "&#x110000;", fffd},
                    ReferenceCase{"Overflowing", "&#99999999999999999999;", fffd},
                    // Control characters that XML cannot hold: a browser keeps them.
                    ReferenceCase{"ControlCharacter", "&#1;", fffd},
                    ReferenceCase{"NonCharacter", "&#xFFFF;", fffd},
                    // No digits: no reference, as a browser shows it.
                    ReferenceCase{"NoDigits", "&#;", "&#;"},
                    ReferenceCase{"NoHexDigits", "&#xG", "&#xG"},
                    ReferenceCase{"Valid", "&#65;&#x4E2D;&#x1F600;", "A中\xF0\x9F\x98\x80"},
                    ReferenceCase{"TabIsValid", "&#9;", "\t"}),
    case_name<ReferenceCase>);

TEST(PageQuery, InvalidExpressionThrows) {
    // Built outside the assertion and from a valid page, so only the query itself can supply the
    // expected error.
    const site::Document page(site::prepare_page_text(std::string_view("<p>x</p>"), "text/html"));
    EXPECT_THROW(page.query("//p[@id="), site::Error);
}

// The four lists are joined by position and the result ends with the shortest. Each round makes
// another list the short one, with 9 entries against 10, so the tenth entry of the other three
// must be dropped whichever list runs out first.
TEST(PairListings, ShortestListWins) {
    // Gives prefix0, prefix1 and so on. Each list gets a prefix of its own, so two columns that
    // were swapped or shifted would show in the values.
    const auto list = [](const std::string &prefix, std::size_t count) {
        Strings values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(prefix + std::to_string(i));
        return values;
    };
    for (int short_list = 0; short_list < 4; ++short_list) {
        SCOPED_TRACE("list " + std::to_string(short_list) + " has 9 entries");
        const auto size = [&](int which) { return which == short_list ? 9u : 10u; };
        const std::vector<site::Listing> listings = site::pair_listings(
            list("n", size(0)), list("l", size(1)), list("s", size(2)), list("c", size(3)));
        ASSERT_EQ(listings.size(), 9u);
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const std::string index = std::to_string(i);
            EXPECT_EQ(listings[i].number, "n" + index);
            EXPECT_EQ(listings[i].link, "l" + index);
            EXPECT_EQ(listings[i].status, "s" + index);
            EXPECT_EQ(listings[i].country, "c" + index);
        }
    }
    // The extreme case: with no links at all nothing can be paired, and the result is empty
    // although the other lists have ten entries.
    EXPECT_TRUE(site::pair_listings(list("n", 10), {}, list("s", 10), list("c", 10)).empty());
}

TEST(ReadListings, SampleListPageGivesItsListingsInOrder) {
    for (int n = 0; n < sample::page_count; ++n) {
        SCOPED_TRACE("list page " + std::to_string(n));
        const std::vector<site::Listing> listings =
            site::read_listings(site::prepare_page_text(sample::list_page_html(n), "text/html"));
        const std::vector<sample::Listing> expected = sample::listings_on_page(n);
        // Must stop the test on a difference, because the loop below uses the index of one vector
        // for the other and would run past the end of a shorter expected list.
        ASSERT_EQ(listings.size(), expected.size());
        for (std::size_t i = 0; i < listings.size(); ++i) {
            EXPECT_EQ(listings[i].number, expected[i].number);
            // The link is compared with the path that the sample site derives from the number,
            // which also shows that number and link of a listing belong together.
            EXPECT_EQ(listings[i].link, sample::message_page_path(expected[i].number));
            EXPECT_EQ(listings[i].status, expected[i].status);
            EXPECT_EQ(listings[i].country, expected[i].country);
        }
    }
}

// Messages are read per table row, so a row's content and time always stay together.
struct MessageCase {
    std::string name;
    std::string html;
    // Empty where the page holds no messages, which is a normal result and not an error.
    Messages expected;
};

void PrintTo(const MessageCase &item, std::ostream *out) {
    *out << item.name;
}

class ReadMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ReadMessages, PairsEachRowsContentWithItsTime) {
    EXPECT_EQ(messages_of(GetParam().html), GetParam().expected);
    expect_reading_matches_xpath(GetParam().html, "text/html");
}

// Adds the tbody that reading depends on. The attributes can be replaced to make a table that is
// no message table, for instance one with a second class.
std::string table(const std::string &rows,
                  const std::string &attributes = "class=\"layui-table\"") {
    return "<table " + attributes + "><tbody>" + rows + "</tbody></table>";
}

// The first cell is only filler: content is read from the second cell and time from the third.
// Both arguments go in unescaped, so a case can pass markup such as "a<br>b".
std::string row(const std::string &content, const std::string &time) {
    return "<tr><td>1650</td><td>" + content + "</td><td>" + time + "</td></tr>";
}

// The texts of one cell are joined with a line break: "a<br>b" gives one message "a\nb" with t1,
// and the next row keeps t2. Text inside child elements is left out, so "<b>x</b>a<span>y</span>b"
// also gives "a\nb". A row with a single td is dropped, but a row with two is kept with an empty
// time, as ("b", "") shows. An empty content cell still makes a message, otherwise the times after
// it would move up.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadMessages,
    testing::Values(
        MessageCase{"OneRowOneMessage",
                    table(row("验证码 1234", "2026-12-18 08:41:07")),
                    {{"验证码 1234", "2026-12-18 08:41:07"}}},
        MessageCase{"LineBreakKeepsOneMessageWithItsTime",
                    table(row("a<br>b", "t1") + row("c", "t2")),
                    {{"a\nb", "t1"}, {"c", "t2"}}},
        MessageCase{"EmptyContentKeepsLaterTimesInPlace",
                    table(row("a", "t1") + row("", "t2") + row("c", "t3")),
                    {{"a", "t1"}, {"", "t2"}, {"c", "t3"}}},
        MessageCase{"HeaderRowOfThIsSkipped",
                    table("<tr><th>号码</th><th>短信内容</th><th>时间</th></tr>" + row("a", "t1")),
                    {{"a", "t1"}}},
        MessageCase{
            "RowWithoutSecondOrThirdCellIsSkipped",
            table("<tr><td>1650</td></tr>" + row("a", "t1") + "<tr><td>1650</td><td>b</td></tr>"),
            {{"a", "t1"}, {"b", ""}}},
        MessageCase{"OnlyDirectTextOfACellCounts",
                    table(row("<b>x</b>a<span>y</span>b", "<i>z</i>t1")),
                    {{"a\nb", "t1"}}},
        MessageCase{"WhiteSpaceIsKept", table(row(" a \n", "\tt1 ")), {{" a \n", "\tt1 "}}},
        MessageCase{"TableWithSecondClassYieldsNothing",
                    table(row("a", "t1"), "class=\"layui-table x\""),
                    {}},
        MessageCase{"TableWithoutTbodyYieldsNothing",
                    "<table class=\"layui-table\">" + row("a", "t1") + "</table>",
                    {}},
        MessageCase{"NoTableYieldsNothing", "<p>暂无短信</p>", {}}),
    case_name<MessageCase>);

// A page without the table is told from a table without messages, which reads as none too. A
// table without its tbody holds no rows that Kelmora reads: it is no message table.
TEST(HasMessageTable, OnlyWhereTheTableIsWithOrWithoutRows) {
    // The answer is true only for a table whose class attribute is exactly layui-table and which
    // has a tbody, even one without rows. A div with the same class does not count, and a second
    // matching table changes nothing. The rows have no names, so the HTML is printed to identify a
    // failure.
    const struct {
        std::string html;
        bool table;
    } cases[] = {{table(row("a", "t1")), true},
                 {table(""), true},
                 {"<table class=\"layui-table\"><tbody></tbody></table>", true},
                 {"<table class=\"layui-table\"></table>", false},
                 {"<table class=\"layui-table\">" + row("a", "t1") + "</table>", false},
                 {table(row("a", "t1")) + table(row("b", "t2")), true},
                 {"<p>暂无短信</p>", false},
                 {"<div class=\"layui-table\">" + row("a", "t1") + "</div>", false},
                 {table(row("a", "t1"), "class=\"layui-table x\""), false}};
    for (const auto &expected : cases)
        EXPECT_EQ(site::has_message_table(
                      site::Document(site::prepare_page_text(expected.html, "text/html"))),
                  expected.table)
            << expected.html;
}

// Reads contents and times with two separate queries and joins them by index. This is right only
// where every cell has exactly one text node. With the contents a, empty and c and the times t1,
// t2 and t3 it would give (a, t1) and (c, t2), since the empty cell yields no node.
Messages paired_by_position(const site::Document &page) {
    const Strings contents = page.query("//table[@class=\"layui-table\"]/tbody/tr/td[2]/text()");
    const Strings times = page.query("//table[@class=\"layui-table\"]/tbody/tr/td[3]/text()");
    Messages entries;
    // Stops at the shorter list, so an uneven number of text nodes cannot lead past the end of
    // either.
    for (std::size_t i = 0; i < std::min(contents.size(), times.size()); ++i)
        entries.push_back({contents[i], times[i]});
    return entries;
}

TEST(ReadMessages, EqualsPositionalPairingWhereEveryCellHasOneTextNode) {
    const auto &listings = sample::listings();
    // Any listing with 25 messages will do; the first one found is used.
    const auto full = std::find_if(listings.begin(), listings.end(), [](const auto &listing) {
        return sample::messages_for(listing.number).size() == 25;
    });
    // Has to end the test on failure, because full is dereferenced right after it.
    ASSERT_NE(full, listings.end());
    // Checks the precondition of paired_by_position on the sample data. If a sample message here
    // became empty or gained a line break, the test would stop with that message and not report a
    // misleading difference in the pairs.
    for (const sample::Message &message : sample::messages_for(full->number))
        ASSERT_TRUE(!message.content.empty() && message.content.find('\n') == std::string::npos)
            << "needs one text node per cell: " << message.content;

    const std::string html = sample::message_page_html(full->number);
    const Messages entries = messages_of(html);
    // Without the fixed count, two empty results would be equal and the comparison below would
    // pass without having compared anything.
    EXPECT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries,
              paired_by_position(site::Document(site::prepare_page_text(html, "text/html"))));
}

// Covers the listings that the positional comparison cannot, as contents here may be empty or hold
// line breaks. Both must come back from the page unchanged, each with its own time.
TEST(ReadMessages, SampleMessagePagesGiveTheirMessagesInOrder) {
    for (const sample::Listing &listing : sample::listings()) {
        SCOPED_TRACE(listing.number);
        Messages expected;
        for (const sample::Message &message : sample::messages_for(listing.number))
            expected.push_back({message.content, message.time});
        EXPECT_EQ(messages_of(sample::message_page_html(listing.number)), expected);
    }
}

class NoElement : public testing::TestWithParam<std::string> {};

TEST_P(NoElement, BodyIsNoPage) {
    const std::string &body = GetParam();
    const char *const type = "text/html; charset=utf-8";
    // The preparation runs inside the assertion too, so a site::Error from either step satisfies
    // it. The two readers are checked separately below, since each must pass the failure on and
    // not turn it into an empty result.
    EXPECT_THROW(site::Document(site::prepare_page_text(body, type)), site::Error);
    EXPECT_THROW(site::read_listings(site::prepare_page_text(body, type)), site::Error);
    EXPECT_THROW(site::read_messages(site::prepare_page_text(body, type)), site::Error);
}

// The form feed belongs here because the preparation of the text turns it into a space, which
// leaves a body of white space only.
INSTANTIATE_TEST_SUITE_P(EmptyOrWhiteSpace, NoElement,
                         testing::Values("", " ", "\n", " \t\r\n \f "));

// The other side of that border: any visible text is enough to make a page, even without a single
// tag. A plain "Not Found" therefore throws nothing, and its listings and messages are simply
// empty.
TEST(Document, TextOnlyBodyIsAPageWithoutMatches) {
    EXPECT_EQ(query("Not Found", site::xpath::statuses), Strings{});
    EXPECT_TRUE(
        site::read_listings(site::prepare_page_text(std::string_view("Not Found"), "text/html"))
            .empty());
    EXPECT_TRUE(
        site::read_messages(site::prepare_page_text(std::string_view("Not Found"), "text/html"))
            .empty());
}

} // namespace
