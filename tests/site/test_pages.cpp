#include "sample_content.h"
#include "site/charset.h"
#include "site/document.h"
#include "site/error.h"
#include "site/pages.h"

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

Messages pairs(const std::vector<site::MessageEntry> &entries) {
    Messages result;
    for (const site::MessageEntry &entry : entries)
        result.emplace_back(entry.content, entry.time);
    return result;
}

Messages messages_of(const site::Document &page) {
    return pairs(site::read_messages(page));
}

std::vector<std::string> query(const std::string &html, const char *xpath) {
    return site::Document(html, "text/html").query(xpath);
}

template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

// The matching rules of the page queries, each on a small fixture.
struct QueryCase {
    std::string name;
    std::string html;
    const char *xpath;
    Strings expected;
};

void PrintTo(const QueryCase &item, std::ostream *out) {
    *out << item.name;
}

class PageQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(PageQuery, YieldsExactlyTheMatchingEntries) {
    EXPECT_EQ(query(GetParam().html, GetParam().xpath), GetParam().expected);
}

const char *const header = "<div class=\"layui-card-header\">";
const char *const card_body = "<div class=\"layui-card-body layuiadmin-card-list\">";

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
    std::string reference;
    std::string read;
};

void PrintTo(const ReferenceCase &item, std::ostream *out) {
    *out << item.name;
}

class CharacterReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(CharacterReference, ReadsAsABrowserReadsIt) {
    const std::string &reference = GetParam().reference;
    const std::string page = std::string(card_body) + "<p id=\"+86" + reference + "138\"></p>" +
                             "</div>" + header + "<span>在" + reference + "线</span></div>";
    const site::Document document(page, "text/html");
    EXPECT_EQ(document.query(site::xpath::numbers), Strings{"+86" + GetParam().read + "138"});
    EXPECT_EQ(document.query(site::xpath::statuses), Strings{"在" + GetParam().read + "线"});
}

const std::string fffd = "\xEF\xBF\xBD"; // U+FFFD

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
    const site::Document page("<p>x</p>", "text/html");
    EXPECT_THROW(page.query("//p[@id="), site::Error);
}

TEST(PairListings, ShortestListWins) {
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
    EXPECT_TRUE(site::pair_listings(list("n", 10), {}, list("s", 10), list("c", 10)).empty());
}

TEST(ReadListings, SampleListPageGivesItsListingsInOrder) {
    for (int n = 0; n < sample::page_count; ++n) {
        SCOPED_TRACE("list page " + std::to_string(n));
        const std::vector<site::Listing> listings =
            site::read_listings(site::Document(sample::list_page_html(n), "text/html"));
        const std::vector<sample::Listing> expected = sample::listings_on_page(n);
        ASSERT_EQ(listings.size(), expected.size());
        for (std::size_t i = 0; i < listings.size(); ++i) {
            EXPECT_EQ(listings[i].number, expected[i].number);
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
    Messages expected;
};

void PrintTo(const MessageCase &item, std::ostream *out) {
    *out << item.name;
}

class ReadMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ReadMessages, PairsEachRowsContentWithItsTime) {
    EXPECT_EQ(messages_of(site::Document(GetParam().html, "text/html")), GetParam().expected);
}

std::string table(const std::string &rows,
                  const std::string &attributes = "class=\"layui-table\"") {
    return "<table " + attributes + "><tbody>" + rows + "</tbody></table>";
}

std::string row(const std::string &content, const std::string &time) {
    return "<tr><td>1650</td><td>" + content + "</td><td>" + time + "</td></tr>";
}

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

// A page without the table is told from a table without messages, which reads as none too.
TEST(HasMessageTable, OnlyWhereTheTableIsWithOrWithoutRows) {
    const struct {
        std::string html;
        bool table;
    } cases[] = {{table(row("a", "t1")), true},
                 {table(""), true},
                 {"<table class=\"layui-table\"></table>", true},
                 {table(row("a", "t1")) + table(row("b", "t2")), true},
                 {"<p>暂无短信</p>", false},
                 {"<div class=\"layui-table\">" + row("a", "t1") + "</div>", false},
                 {table(row("a", "t1"), "class=\"layui-table x\""), false}};
    for (const auto &expected : cases)
        EXPECT_EQ(site::has_message_table(site::Document(expected.html, "text/html")),
                  expected.table)
            << expected.html;
}

Messages paired_by_position(const site::Document &page) {
    const Strings contents = page.query("//table[@class=\"layui-table\"]/tbody/tr/td[2]/text()");
    const Strings times = page.query("//table[@class=\"layui-table\"]/tbody/tr/td[3]/text()");
    Messages entries;
    for (std::size_t i = 0; i < std::min(contents.size(), times.size()); ++i)
        entries.push_back({contents[i], times[i]});
    return entries;
}

TEST(ReadMessages, EqualsPositionalPairingWhereEveryCellHasOneTextNode) {
    const auto &listings = sample::listings();
    const auto full = std::find_if(listings.begin(), listings.end(), [](const auto &listing) {
        return sample::messages_for(listing.number).size() == 25;
    });
    ASSERT_NE(full, listings.end());
    for (const sample::Message &message : sample::messages_for(full->number))
        ASSERT_TRUE(!message.content.empty() && message.content.find('\n') == std::string::npos)
            << "needs one text node per cell: " << message.content;

    const site::Document page(sample::message_page_html(full->number), "text/html");
    const Messages entries = messages_of(page);
    EXPECT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries, paired_by_position(page));
}

TEST(ReadMessages, SampleMessagePagesGiveTheirMessagesInOrder) {
    for (const sample::Listing &listing : sample::listings()) {
        SCOPED_TRACE(listing.number);
        Messages expected;
        for (const sample::Message &message : sample::messages_for(listing.number))
            expected.push_back({message.content, message.time});
        EXPECT_EQ(
            messages_of(site::Document(sample::message_page_html(listing.number), "text/html")),
            expected);
    }
}

class NoElement : public testing::TestWithParam<std::string> {};

TEST_P(NoElement, BodyIsNoPage) {
    EXPECT_THROW(site::Document(GetParam(), "text/html; charset=utf-8"), site::Error);
}

INSTANTIATE_TEST_SUITE_P(EmptyOrWhiteSpace, NoElement,
                         testing::Values("", " ", "\n", " \t\r\n \f "));

TEST(Document, TextOnlyBodyIsAPageWithoutMatches) {
    EXPECT_EQ(query("Not Found", site::xpath::statuses), Strings{});
}

// The encoding to decode with, in order of precedence.
struct CharsetCase {
    std::string name;
    std::string content_type;
    std::string body;
    std::string expected;
};

void PrintTo(const CharsetCase &item, std::ostream *out) {
    *out << item.name;
}

class DetectCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(DetectCharset, FollowsPrecedence) {
    EXPECT_EQ(site::charset_name(site::detect_charset(GetParam().content_type, GetParam().body)),
              GetParam().expected);
}

const std::string meta_gbk = "<meta charset=\"gbk\">";

INSTANTIATE_TEST_SUITE_P(
    Sources, DetectCharset,
    testing::Values(
        CharsetCase{"NothingGivesUtf8", "text/html", "<p>x</p>", "UTF-8"},
        // As in a browser, a byte-order mark decides before any label.
        CharsetCase{"BomBeatsContentTypeAndMeta", "text/html; charset=UTF-16BE",
                    "\xEF\xBB\xBF" + meta_gbk, "UTF-8"},
        CharsetCase{"ContentTypeBeatsMeta", "text/html; charset=UTF-16BE", meta_gbk, "UTF-16BE"},
        CharsetCase{"QuotedContentTypeCharset", "text/html;charset=\"GBK\"", "", "GBK"},
        CharsetCase{"ContentTypeLabelWithSpaceAndCase", "text/html; Charset= Latin1 ", "",
                    "windows-1252"},
        CharsetCase{"BomBeatsMeta", "text/html", "\xFF\xFE" + meta_gbk, "UTF-16LE"},
        CharsetCase{"Utf8Bom", "text/html", "\xEF\xBB\xBF" + meta_gbk, "UTF-8"},
        CharsetCase{"MetaCharset", "text/html", "<head>" + meta_gbk, "GBK"},
        CharsetCase{"MetaHttpEquiv", "",
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
                    "GBK"},
        CharsetCase{"MetaHttpEquivAfterContent", "",
                    "<META CONTENT='text/html; charset=GB2312' HTTP-EQUIV=content-type>", "GBK"},
        CharsetCase{"MetaContentWithoutHttpEquivIsIgnored", "",
                    "<meta content=\"text/html; charset=gb2312\">", "UTF-8"},
        CharsetCase{"MetaAfterFirst1024BytesIsIgnored", "text/html",
                    std::string(1024, ' ') + meta_gbk, "UTF-8"},
        CharsetCase{"Latin1MeansWindows1252", "text/html; charset=ISO-8859-1", "", "windows-1252"},
        CharsetCase{"UnknownLabelFallsBackToUtf8", "text/html; charset=x-no-such-charset", meta_gbk,
                    "UTF-8"},
        // Labels that the Encoding Standard does not know are no charset: the page is UTF-8.
        CharsetCase{"Utf7IsUnknown", "text/html; charset=utf-7", "<p>x</p>", "UTF-8"},
        CharsetCase{"Utf32IsUnknown", "text/html; charset=utf-32", "<p>x</p>", "UTF-8"},
        CharsetCase{"Ucs4IsUnknown", "text/html; charset=ucs-4", "<p>x</p>", "UTF-8"},
        CharsetCase{"Ibm037IsUnknown", "text/html; charset=ibm037", "<p>x</p>", "UTF-8"},
        CharsetCase{"Utf16InContentTypeIsUtf16", "text/html; charset=utf-16", "", "UTF-16LE"},
        // A meta tag cannot name UTF-16, which it could not be read in: it means UTF-8.
        CharsetCase{"MetaUtf16MeansUtf8", "", "<meta charset=\"utf-16\">", "UTF-8"},
        CharsetCase{"MetaUtf16BeMeansUtf8", "", "<meta charset=utf-16be>" + meta_gbk, "UTF-8"},
        CharsetCase{"MetaUserDefinedMeansWindows1252", "", "<meta charset=x-user-defined>",
                    "windows-1252"},
        // The prescan reads meta tags only.
        CharsetCase{"CharsetInACommentIsIgnored", "",
                    "<!-- <meta charset=\"utf-16\"> charset=gbk -->" + meta_gbk, "GBK"},
        CharsetCase{"CharsetInTextIsIgnored", "", "<title>charset=gbk</title><p>x</p>", "UTF-8"},
        CharsetCase{"CharsetInAnotherTagIsIgnored", "", "<p title='<meta charset=gbk>'>", "UTF-8"},
        CharsetCase{"UnknownMetaCharsetIsSkipped", "", "<meta charset=\"x-unknown\">" + meta_gbk,
                    "GBK"},
        CharsetCase{"FirstMetaWins", "", meta_gbk + "<meta charset=\"big5\">", "GBK"}),
    case_name<CharsetCase>);

// Where the charset came from, as a health check reports it.
struct SourceCase {
    std::string name;
    std::string content_type;
    std::string body;
    std::string charset;
    std::string source;
};

void PrintTo(const SourceCase &item, std::ostream *out) {
    *out << item.name;
}

class CharsetSource : public testing::TestWithParam<SourceCase> {};

TEST_P(CharsetSource, NamesWhatDecided) {
    const site::DetectedCharset detected =
        site::detect_charset_and_source(GetParam().content_type, GetParam().body);
    EXPECT_EQ(site::charset_name(detected.charset), GetParam().charset);
    EXPECT_EQ(site::charset_source_name(detected.source), GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CharsetSource,
    testing::Values(
        SourceCase{"Bom", "text/html; charset=gbk", "\xFF\xFE" + meta_gbk, "UTF-16LE", "bom"},
        SourceCase{"Header", "text/html; charset=gbk", meta_gbk, "GBK", "header"},
        // An unknown label still decides: the page is UTF-8 whatever its meta tags say.
        SourceCase{"UnknownHeaderLabel", "text/html; charset=utf-7", meta_gbk, "UTF-8", "header"},
        SourceCase{"Meta", "text/html", meta_gbk, "GBK", "meta"},
        SourceCase{"MetaUtf16", "text/html", "<meta charset=utf-16>", "UTF-8", "meta"},
        SourceCase{"Nothing", "text/html", "<p>x</p>", "UTF-8", "default"}),
    case_name<SourceCase>);

TEST(CharsetLabels, EachEncodingIsNamedByItsOwnName) {
    for (std::size_t i = 0; i < site::charset_count; ++i) {
        const auto charset = static_cast<site::Charset>(i);
        EXPECT_EQ(site::charset_for_label(site::charset_name(charset)), charset)
            << site::charset_name(charset);
    }
}

TEST(Utf16, LoneSurrogatesAndAnOddByteBecomeReplacements) {
    using namespace std::string_literals;
    EXPECT_EQ(site::to_utf8(site::Charset::Utf16Be, "\xD8\x00\0x\xDC\x00\xD8\x3D\xDE\x00\0"s),
              "\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_EQ(site::to_utf8(site::Charset::Utf16Le, "x\0\0\xD8y\0"s), "x\xEF\xBF\xBDy");
}

TEST(CharsetLabels, EveryEncodingDecodes) {
    const std::string ascii = "<p id=\"1\">x</p>";
    for (std::size_t i = 0; i < site::charset_count; ++i) {
        const auto charset = static_cast<site::Charset>(i);
        const std::string decoded = site::to_utf8(charset, ascii);
        if (charset == site::Charset::Replacement) {
            EXPECT_EQ(decoded, "\xEF\xBF\xBD");
        } else if (charset != site::Charset::Utf16Be && charset != site::Charset::Utf16Le) {
            EXPECT_EQ(decoded, ascii) << site::charset_name(charset);
        }
    }
}

std::string utf16(const std::u16string &text, bool little_endian) {
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += little_endian ? low : high;
        bytes += little_endian ? high : low;
    }
    return bytes;
}

std::string card(const std::string &status) {
    return std::string(header) + "<span>" + status + "</span></div>";
}

// The statuses of pages in various encodings, decoded to UTF-8.
struct DecodeCase {
    std::string name;
    std::string content_type;
    std::string body;
    Strings expected;
};

void PrintTo(const DecodeCase &item, std::ostream *out) {
    *out << item.name;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ShowsTheTextRight) {
    EXPECT_EQ(site::Document(GetParam().body, GetParam().content_type).query(site::xpath::statuses),
              GetParam().expected);
}

// GBK bytes: 在线 D4DA CFDF; 朱镕基 D6EC E946 BBF9 and 陶喆 CCD5 86B4, whose 镕 and 喆 are not
// in GB2312.
const std::string gbk_online = "\xD4\xDA\xCF\xDF";
const std::string gbk_zhu_rongji = "\xD6\xEC\xE9\x46\xBB\xF9";
const std::string gbk_tao_zhe = "\xCC\xD5\x86\xB4";
const std::string gbk_china = "\xD6\xD0\xB9\xFA";
const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD

INSTANTIATE_TEST_SUITE_P(
    Encodings, Decoding,
    testing::Values(
        DecodeCase{"GbkMetaCharset",
                   "text/html",
                   "<html><head><meta charset=\"gbk\"></head><body>" + card(gbk_online) +
                       card(gbk_tao_zhe) + "</body></html>",
                   {"在线", "陶喆"}},
        DecodeCase{"Gb2312LabelHoldsGbkOnlyCharacters",
                   "text/html",
                   "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                   "charset=gb2312\"></head><body>" +
                       card(gbk_zhu_rongji) + card(gbk_tao_zhe) + "</body></html>",
                   {"朱镕基", "陶喆"}},
        DecodeCase{"ContentTypeGbkBeatsMetaUtf8",
                   "text/html; charset=GBK",
                   "<html><head><meta charset=\"utf-8\"></head><body>" + card(gbk_online) +
                       "</body></html>",
                   {"在线"}},
        DecodeCase{"ContentTypeUtf8BeatsMetaGbk",
                   "text/html; charset=utf-8",
                   "<html><head><meta charset=\"gbk\"></head><body>" + card("在线") +
                       "</body></html>",
                   {"在线"}},
        DecodeCase{"Utf16LeWithBom",
                   "text/html",
                   utf16(u"<html><body><div class=\"layui-card-header\"><span>在线</span>"
                         u"<span>中国</span></div></body></html>",
                         true),
                   {"在线", "中国"}},
        DecodeCase{"Utf16BeWithBom",
                   "text/html",
                   utf16(u"<html><body><div class=\"layui-card-header\"><span>在线</span>"
                         u"</div></body></html>",
                         false),
                   {"在线"}},
        DecodeCase{"Utf8BomIsNotText", "text/html", "\xEF\xBB\xBF" + card("在线"), {"在线"}},
        DecodeCase{"UnknownCharsetFallsBackToUtf8",
                   "text/html",
                   "<html><head><meta charset=\"x-no-such-charset\"></head><body>" + card("在线") +
                       "</body></html>",
                   {"在线"}},
        DecodeCase{"NoDeclarationIsUtf8", "text/html", card("中国香港"), {"中国香港"}},
        DecodeCase{"MalformedUtf8SpoilsNoOtherCharacter",
                   "text/html",
                   "<html><head><meta charset=\"utf-8\"></head><body>" + card("在线") +
                       card("\xFF") + card("中国") + card("新号码\xE4\xB8") + card("俄罗斯") +
                       "</body></html>",
                   {"在线", replacement, "中国", "新号码" + replacement, "俄罗斯"}},
        DecodeCase{"MalformedGbkSpoilsNoOtherCharacter",
                   "text/html; charset=gbk",
                   card(gbk_online) + card("\xFF") + card(gbk_china),
                   {"在线", replacement, "中国"}},
        DecodeCase{"Latin1LabelIsWindows1252",
                   "text/html; charset=iso-8859-1",
                   card("caf\xE9 \x80"),
                   {"café €"}},
        DecodeCase{"Windows1251", "text/html; charset=cp1251", card("\xCF\xF0\xE8"), {"При"}},
        DecodeCase{"Koi8R", "text/html; charset=koi8-r", card("\xF0\xD2\xC9"), {"При"}},
        DecodeCase{"Big5", "text/html; charset=big5", card("\xA4\xA4"), {"中"}},
        DecodeCase{"ShiftJis", "text/html; charset=sjis", card("\x93\xFA"), {"日"}},
        DecodeCase{"EucKr", "text/html; charset=euc-kr", card("\xC7\xD1"), {"한"}},
        DecodeCase{"UserDefined",
                   "text/html; charset=x-user-defined",
                   card("\x80\xFF"),
                   {"\xEF\x9E\x80\xEF\x9F\xBF"}},
        // Encodings that browsers refuse to decode: the page is one U+FFFD, without elements.
        DecodeCase{"ReplacementEncoding", "text/html; charset=iso-2022-kr", card("x"), {}}),
    case_name<DecodeCase>);

} // namespace
