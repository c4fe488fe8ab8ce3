// The preparation of a page's text for libxml2: the charset it was decoded from, and the text.

#include "site/text/charset.h"
#include "site/text/page_text.h"
#include "site/text/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// One page body with all that its preparation must report. Charset and source are separate fields
// because the same charset can be reached in different ways: GBK by the header in one row and by a
// meta tag in another.
struct PrepareCase {
    std::string name;
    // May be empty; then a meta tag in the body decides, or else the fallback to UTF-8.
    std::string content_type;
    std::string body;
    // UTF-8 whatever the body was written in: the GBK bytes D6 D0 come out as E4 B8 AD.
    std::string text;
    site::Charset charset;
    site::CharsetSource from;
};

void PrintTo(const PrepareCase &item, std::ostream *out) {
    *out << item.name;
}

class PreparePageText : public testing::TestWithParam<PrepareCase> {};

TEST_P(PreparePageText, GivesTheTextAndWhereItsCharsetCameFrom) {
    const site::PageText page = site::prepare_page_text(GetParam().body, GetParam().content_type);
    EXPECT_EQ(page.text, GetParam().text);
    EXPECT_EQ(page.charset, GetParam().charset);
    EXPECT_EQ(page.charset_from, GetParam().from);
}

using From = site::CharsetSource;
// A std::string, so that the rows can join it to literals with +.
const std::string replacement(site::utf8::replacement);

// The byte order mark outranks the header: with charset=gbk and a leading EF BB BF the page is
// still read as UTF-8. The label gb2312 is expected to select GBK. The row with a NUL needs the s
// suffix on its body, because a plain literal would be cut at the NUL when it is turned into a
// string. The names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparePageText,
    testing::Values(
        PrepareCase{"PlainUtf8", "text/html", "<p>x</p>", "<p>x</p>", site::Charset::Utf8,
                    From::fallback},
        PrepareCase{"ByteOrderMarkIsDropped", "text/html; charset=gbk", "\xEF\xBB\xBF<p>\xC3\xA9",
                    "<p>\xC3\xA9", site::Charset::Utf8, From::bom},
        PrepareCase{"GbkByHeader", "text/html; charset=gb2312", "<p>\xD6\xD0</p>",
                    "<p>\xE4\xB8\xAD</p>", site::Charset::Gbk, From::header},
        PrepareCase{"GbkByMeta", "", "<meta charset=gbk><p>\xD6\xD0",
                    "<meta charset=gbk><p>\xE4\xB8\xAD", site::Charset::Gbk, From::meta},
        PrepareCase{"MalformedUtf8IsRepaired", "", "<p>\xFF</p>", "<p>" + replacement + "</p>",
                    site::Charset::Utf8, From::fallback},
        // libxml2 drops them, one costly error each; a browser shows U+FFFD, and takes a form
        // feed for a space.
        PrepareCase{"ControlsAndNoncharacters", "",
                    "<p a=\"1\x01\">\x08\x0B\x0C\x1F\x7F\xC2\x85\t\n\r\xEF\xBF\xBE\xEF\xBF\xBF"
                    "\xEF\xBF\xBD\xEF\xBC\x8C&#xFFFE;</p>",
                    "<p a=\"1" + replacement + "\">" + replacement + replacement + " " +
                        replacement + "\x7F\xC2\x85\t\n\r" + replacement + replacement +
                        replacement + "\xEF\xBC\x8C" + replacement + "</p>",
                    site::Charset::Utf8, From::fallback},
        PrepareCase{"NulAndReferencesToNul", "", "<p a=\"1\0\">&#0;&#x110000;&#</p>"s,
                    "<p a=\"1" + replacement + "\">" + replacement + replacement + "&amp;#</p>",
                    site::Charset::Utf8, From::fallback}),
    [](const auto &info) { return info.param.name; });

} // namespace
