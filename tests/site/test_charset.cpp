// Which charset a page is read in, and what its text decodes to.

#include "reading_matches_xpath.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"
#include "site/text/charset.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

const char *const header = "<div class=\"layui-card-header\">";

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
    EXPECT_EQ(site::Document(site::prepare_page_text(GetParam().body, GetParam().content_type))
                  .query(site::xpath::statuses),
              GetParam().expected);
    expect_reading_matches_xpath(GetParam().body, GetParam().content_type);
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
