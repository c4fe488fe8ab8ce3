// The markup checks made before libxml2 parses a page: what they count, that the count bounds
// what libxml2 reads, and the pages that they refuse.

#include "sample_content.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/page_reader.h"
#include "site/reading/pages.h"
#include "site/reading/parse_options.h"
#include "site/text/markup_limits.h"
#include "site_error.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

namespace {

struct CountCase {
    std::string name;
    std::string html;
    std::size_t attributes;
    std::size_t names;
};

void PrintTo(const CountCase &item, std::ostream *out) {
    *out << item.name;
}

class CountMarkup : public testing::TestWithParam<CountCase> {};

TEST_P(CountMarkup, CountsAttributesAndNames) {
    const site::MarkupCounts counts = site::count_markup(GetParam().html);
    EXPECT_EQ(counts.most_attributes, GetParam().attributes);
    EXPECT_EQ(counts.distinct_names, GetParam().names);
}

const std::string long_name(250, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, CountMarkup,
    testing::Values(
        CountCase{"Text", "text", 0, 0},
        CountCase{"TextWithAnAmpersand", "no markup & no names", 0, 0},
        CountCase{"PlainTag", "<p id=\"1\" class='c' hidden>", 3, 4},
        CountCase{"UpperCaseAndEndTags", "<P ID=1><p id=2></P><DIV></div>", 1, 3},
        CountCase{"QuotedValueHoldsAGreaterThan", "<p a=\">\" b c>", 3, 4},
        CountCase{"QuotedValueHoldsALessThan", "<p a b='<'>x</p>", 2, 3},
        CountCase{"NoBlankAfterAQuote", "<p a=\"1\"b='2'c=3>", 3, 4},
        CountCase{"UnquotedValueEndsAtAGreaterThan", "<p a=x>y b>", 1, 2},
        CountCase{"BogusTextIsNoAttribute", "<p \"x=y z>", 1, 2},
        CountCase{"SelfClosingEndsTheTag", "<p a/><b c d>", 2, 5},
        // libxml2 reads 100 characters as one name, and the rest as the next one.
        CountCase{"LongAttributeNameIsSeveral", "<p " + long_name + ">", 3, 3},
        CountCase{"LongElementNameGoesOnAsAttributes", "<" + long_name + ">", 2, 2},
        CountCase{"TagInAQuotedValueIsText", "<p a=\"<i b c d>\">", 1, 2},
        CountCase{"UnterminatedQuote", "<p a=\"x b c d", 1, 2},
        CountCase{"CommentInstructionAndDoctype", "<!-- x --><?x?><!DOCTYPE html>", 0, 2},
        CountCase{"References", "&amp;&Amp;&amp<?php x ?>&#65;&#x42;&#1;& <", 0, 3},
        CountCase{"ReferencesInValues", "<p title=\"&copy;&nbsp;\" alt=&x1;>", 2, 6},
        // libxml2 looks a tag's name up once without a '.' and what follows, and a name after
        // '<' even where it reads no tag.
        CountCase{"NameWithADot", "<a.b c>", 1, 3},
        CountCase{"UnderscoreStartsNoTag", "<_x a b>", 0, 1},
        // libxml2 reads scripts and styles as text up to their end tag.
        CountCase{"ScriptIsText", "<script>for (i = 0; i<n.length; i++) { a b c }", 0, 1},
        CountCase{"StyleIsText", "<style>a<b c d>{}</style>", 0, 1},
        CountCase{"ScriptEndsAtItsOwnEndTag", "<script>x = '</div><p a b>'</script><p c>", 1, 3},
        CountCase{"EndTagOfAnyCaseAndBlanks", "<SCRIPT>i<n</Script\n><p a b>", 2, 4},
        CountCase{"SelfClosedScriptHoldsNoText", "<script/><p a b>", 2, 4},
        CountCase{"NoscriptClosesAScript", "<script><noscript a b>", 2, 4},
        CountCase{"EndTagWithoutANameInAScript", "<script></><p a b>", 0, 1},
        // Which element another end tag closes, or none, depends on the elements
        // open: from there on, every '<' counts as a tag.
        CountCase{"AnotherEndTagInAScript", "<script></x><p a b>", 2, 5},
        // So are comments, up to the first "-->" or "--!>" after "<!--".
        CountCase{"TagInACommentIsText", "<!-- if count<limit a b --><p c>", 1, 2},
        CountCase{"CommentEndingInBang", "<!-- <i a b> --!><p c>", 1, 2},
        CountCase{"CommentOfNoDashes", "<!--><p a b>--><p c>", 1, 2},
        CountCase{"UnterminatedCommentEndsThePage", "<!-- <p a b c>", 0, 0},
        // And the literals of a doctype, the text of an instruction up to a '>'.
        CountCase{"DoctypeLiteralHoldsAGreaterThan", "<!DOCTYPE html PUBLIC \"-//x>y\" 'a>b'><p a>",
                  1, 3},
        CountCase{"EndTagAfterTheFirstDoctype", "<!DOCTYPE html></x <p a b>", 0, 2},
        CountCase{"EndTagJustAfterADoctypeInTextIsText", "<p>x<!DOCTYPE html></x <p a b>", 2, 4},
        CountCase{"InstructionEndsAtAGreaterThan", "<?php if (a<b c d) ?><p e>", 1, 3},
        // A tag that repeats an earlier one to its first '>' counts once; one whose first '>'
        // stands in a quoted value is read on, however often it repeats.
        CountCase{"RepeatedTag", "<p a b><p a b><p a b c>", 3, 4},
        CountCase{"RepeatedTagWithAGreaterThanInAValue", "<p a=\">\" b c><p a=\">\" b c d>", 4, 5},
        CountCase{"RepeatedStartInAQuotedValue", "<p a=\"><p a=\"><p b c d>\">", 3, 5}),
    [](const auto &info) { return info.param.name; });

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// The most attributes that libxml2 gives any element of `html`.
std::size_t most_attributes(const xmlNode *node) {
    std::size_t most = 0;
    for (; node; node = node->next) {
        std::size_t count = 0;
        if (node->type == XML_ELEMENT_NODE)
            for (const xmlAttr *attribute = node->properties; attribute;
                 attribute = attribute->next)
                ++count;
        most = std::max({most, count, most_attributes(node->children)});
    }
    return most;
}

struct ParserFree {
    void operator()(htmlParserCtxt *parser) const { htmlFreeParserCtxt(parser); }
};

// What libxml2 makes of a page: the most attributes of an element, and the names that its parse
// added to the parser's dictionary.
struct Reading {
    std::size_t attributes;
    std::size_t names;
};

Reading libxml2_reading(const std::string &html) {
    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    const std::size_t names_before = xmlDictSize(parser->dict);
    const std::unique_ptr<xmlDoc, XmlDocFree> doc(
        htmlCtxtReadMemory(parser.get(), html.data(), static_cast<int>(html.size()), nullptr,
                           "UTF-8", site::html_parse_options));
    return {most_attributes(xmlDocGetRootElement(doc.get())),
            static_cast<std::size_t>(xmlDictSize(parser->dict)) - names_before};
}

class CountBoundsLibxml2 : public testing::TestWithParam<std::string> {};

TEST_P(CountBoundsLibxml2, NeverBelowWhatLibxml2Reads) {
    const Reading read = libxml2_reading(GetParam());
    EXPECT_GT(read.attributes, 0u);
    const site::MarkupCounts counts = site::count_markup(GetParam());
    EXPECT_GE(counts.most_attributes, read.attributes);
    EXPECT_GE(counts.distinct_names, read.names);
    // The pass that checks the text as it counts counts the same.
    bool clean = false;
    const site::MarkupCounts checked = site::count_clean_markup(GetParam(), clean);
    EXPECT_TRUE(clean);
    EXPECT_EQ(checked.most_attributes, counts.most_attributes);
    EXPECT_EQ(checked.distinct_names, counts.distinct_names);
}

INSTANTIATE_TEST_SUITE_P(Tags, CountBoundsLibxml2,
                         testing::Values("<p a b c d>", "<p a=\">\" b c>", "<p a=\"1\"b='2'c=3 d>",
                                         "<p a=x>y b>", "<p \"x=y z w>", "<p\ta\nb\rc>",
                                         "<p " + long_name + ">", "<p a = \"1\" b= '2' c =3>",
                                         "<p a=\"&quot;>&#34;\" b>", "<p a='\"' b=\"'\" c>",
                                         "<p a=\"<i x y z>\" b>", "<p a/b/c d>", "<p a=b/c d e>",
                                         "<p ==a b c>", "<p a=\">\" b><p a=\">\" b c d>"));

// Tags after what libxml2 reads as text, or ends sooner than it seems to.
INSTANTIATE_TEST_SUITE_P(
    AfterText, CountBoundsLibxml2,
    testing::Values("<script>a<b c d</script><p a b c>", "<SCRIPT>x</script\t><p a b c>",
                    "<script>'</scripts>'</script><p a b c>", "<script></x>y</script><p a b c>",
                    "<div><script></div><p a b c>", "<script><noscript a b c>",
                    "<style><frameset a b c>", "<script/><p a b c>", "<!-- x<y z --><p a b c>",
                    "<!-- x --!><p a b c>", "<!----><p a b c>", "<p>x<!DOCTYPE html></x <p a b c>",
                    "> <!DOCTYPE><!DOCTYPE<p a b c>", "<!DOCTYPE x></p <!-- ><p a b c> -->",
                    "<!DOCTYPE html SYSTEM 'a>b'><p a b c>", "<?php echo '<p a>' ?><p a b c>",
                    "<?\xC3\xA9 x><p a b c>", "<!DOCTYPE \xC3\xA9><p a b c>", "<? x><p a b c>",
                    "</ x><p a b c>",
                    // libxml2 passes over a byte-order mark: the doctype after it is no text.
                    "\xEF\xBB\xBF<!DOCTYPE x></h <style>\"h<p a b c>",
                    "\xEF\xBB\xBF<!DOCTYPE x><!DOCTYPE y><p a b c>",
                    "\xEF\xBB\xBF\xEF\xBB\xBF<!DOCTYPE x></h <style>\"h<p a b c>"));

// Names in every place where libxml2 looks names up, in upper and lower case.
INSTANTIATE_TEST_SUITE_P(
    Names, CountBoundsLibxml2,
    testing::Values("<p a b c>&amp;&Amp;&x1;&\xC3\xA9t;", "<a.b x y z></A.B></a.b.c>",
                    "<_x><:y><p a b c>", "<?php x?><?Php y?><p a b c>",
                    "<!DOCTYPE Html><p a b c></P></Div></x.y>", "<p t='&a;&b;' u=&c; v>",
                    "<p a b c>&n\xC3\xA9\xC3\xA9; &n\xE3\x80\x81x; &n\xE3\x80\x81y;",
                    "<" + long_name + " " + long_name + "y a b>",
                    "<script><noscript></script><style><body a b c>", "<p a b c><D _"));

// The sample site's list page with `text` before its end.
std::string list_page_with(const std::string &text) {
    std::string page = sample::list_page_html(0);
    return page.insert(page.rfind("</body>"), text);
}

// A script that walks the listings: "i<items.length" looks like the start of a tag whose
// attributes are every word up to the next '>', which the script lacks.
std::string listing_script() {
    std::string script = "<script>\nvar items = document.querySelectorAll('.layui-card-body');\n"
                         "var hidden = 0, shown = 0, total = 0;\n"
                         "for (var i = 0; i<items.length; i++) {\n";
    for (int n = 0; n < 64; ++n)
        script += "    if (items[i].hidden" + std::to_string(n) +
                  ") hidden += 1; else shown += 1; total += 1;\n";
    return script + "}\n</script>\n";
}

// A comment left by a template, which holds the same.
std::string template_comment() {
    std::string comment = "<!-- if count<limit the pager shows the next page:\n";
    for (int n = 0; n < 40; ++n)
        comment += "     page " + std::to_string(n) + " of the list is linked as /dl/" +
                   std::to_string(n) + ".html and shown\n";
    return comment + "-->\n";
}

// A table of 120,000 cells: large, and as quick to parse as its size.
std::string large_table() {
    std::string table = "<table>";
    for (int row = 0; row < 12'000; ++row) {
        table += "<tr>";
        for (int cell = 0; cell < 10; ++cell)
            table += "<td>" + std::to_string(cell) + "</td>";
        table += "</tr>\n";
    }
    return table + "</table>\n";
}

struct PageCase {
    std::string name;
    std::string html;
};

void PrintTo(const PageCase &item, std::ostream *out) {
    *out << item.name;
}

class PageWithText : public testing::TestWithParam<PageCase> {};

TEST_P(PageWithText, IsRead) {
    RecordProperty("bytes", static_cast<int>(GetParam().html.size()));
    EXPECT_EQ(
        site::read_listings(site::prepare_page_text(GetParam().html, "text/html; charset=utf-8"))
            .size(),
        static_cast<std::size_t>(sample::listings_per_page));
}

INSTANTIATE_TEST_SUITE_P(Cases, PageWithText,
                         testing::Values(PageCase{"Script", list_page_with(listing_script())},
                                         PageCase{"Comment", list_page_with(template_comment())},
                                         PageCase{"LargeTable", list_page_with(large_table())}),
                         [](const auto &info) { return info.param.name; });

std::string tag_with_attributes(std::size_t count) {
    std::string tag = "<p";
    for (std::size_t i = 0; i < count; ++i)
        tag += " a" + std::to_string(i);
    return tag + ">";
}

// References to `count` distinct entity names.
std::string distinct_names(std::size_t count) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i)
        names += "&n" + std::to_string(i) + ";";
    return names;
}

// Whether this build, on this processor, has the quick proof: on others it proves nothing.
bool has_quick_proof() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#else
    return false;
#endif
}

const std::string names_refused =
    "the page holds more than 10000 distinct element, attribute and entity names";

TEST(MarkupLimits, APageAtTheLimitsIsParsed) {
    EXPECT_NO_THROW(site::check_markup_limits(distinct_names(site::max_distinct_names)));
    EXPECT_NO_THROW(site::check_markup_limits(tag_with_attributes(site::max_attributes_per_tag)));
    EXPECT_NO_THROW(site::Document(
        site::prepare_page_text(tag_with_attributes(site::max_attributes_per_tag), "text/html")));
    // "p" and the references.
    const std::string names = "<p>" + distinct_names(site::max_distinct_names - 1);
    EXPECT_NO_THROW(site::Document(site::prepare_page_text(names, "text/html")));
    EXPECT_NO_THROW(site::read_page(site::prepare_page_text(names, "text/html")));
}

// `count` distinct names, each in markup of `shape` where "N" stands for the name's number.
std::string names_in(const std::string &shape, std::size_t count) {
    std::string page = "<p>";
    for (std::size_t i = 0; i < count; ++i) {
        std::string one = shape;
        for (std::size_t at = one.find('N'); at != std::string::npos; at = one.find('N', at))
            one.replace(at, 1, "n" + std::to_string(i));
        page += one;
    }
    return page;
}

// The names of a page proved within the attribute limit are counted by the parse, in every place
// where libxml2 looks one up, and both readers stop at the same name.
TEST(MarkupLimits, TheParseStopsAtTheNameTooMany) {
    for (const char *shape : {"&N;", "<N></N>", "<p N>", "<?N?>", "</N>"}) {
        SCOPED_TRACE(shape);
        // "p" and the names of the shape.
        const std::string within = names_in(shape, site::max_distinct_names - 1);
        const std::string beyond = names_in(shape, site::max_distinct_names);
        EXPECT_EQ(site::surely_clean_and_within_limits(beyond), has_quick_proof());
        EXPECT_NO_THROW(site::read_page(site::prepare_page_text(within, "text/html")));
        EXPECT_EQ(error_of([&] { site::read_page(site::prepare_page_text(beyond, "text/html")); }),
                  names_refused);
        EXPECT_EQ(error_of([&] { site::Document(site::prepare_page_text(beyond, "text/html")); }),
                  names_refused);
    }
}

// Names in text and in instructions are looked at as they come: the parse stops among them, and
// does not read on to the element nested too deep after them.
TEST(MarkupLimits, TheParseStopsSoonAfterTheNameTooMany) {
    std::string deepest;
    // Under <html> and <body>.
    for (int depth = 3; depth <= site::max_depth; ++depth)
        deepest += "<div>";
    for (const char *shape : {"&N;", "<?N x>"}) {
        SCOPED_TRACE(shape);
        const std::string page =
            deepest + names_in(shape, site::max_distinct_names + 100).substr(3) + "<div>";
        EXPECT_EQ(error_of([&] { site::read_page(site::prepare_page_text(page, "text/html")); }),
                  names_refused);
        EXPECT_EQ(error_of([&] { site::Document(site::prepare_page_text(page, "text/html")); }),
                  names_refused);
        EXPECT_EQ(error_of([&] {
                      site::Document(site::prepare_page_text(deepest + "<div>", "text/html"));
                  }),
                  "the page nests elements more than 4096 deep");
    }
}

// The quick proof vouches for real pages, and for none beyond the attribute limit, whatever hides
// the end of a tag or spreads its attributes: a value holding '>', a quote that opens no value
// before one that does, attributes across blocks; nor for tags whose values hold more entity
// references than the parse can let pass before it looks at the names.
TEST(MarkupLimits, TheQuickProofVouchesForNoPageAboveThem) {
    const std::size_t over = site::max_attributes_per_tag + 1;
    std::string spread = "<p a=\"" + std::string(100, 'x') + "\"";
    for (std::size_t i = 0; i < over; ++i)
        spread += " b" + std::to_string(i) + "='" + std::string(i % 70, '>') + "'";
    const std::string attributes = tag_with_attributes(over).substr(2);
    for (const std::string &page :
         {tag_with_attributes(over), "<p x=\">>>\"" + attributes, "<p =\"q x='>'" + attributes,
          "<p a='>' \"" + attributes, spread,
          "<p a=\"" + distinct_names(site::max_distinct_names + 1) + "\">",
          names_in("<b a='&N;'>", site::max_distinct_names + 1)}) {
        EXPECT_FALSE(site::surely_clean_and_within_limits(page)) << page.substr(0, 40);
        EXPECT_THROW(site::Document(site::prepare_page_text(page, "text/html")), site::Error);
    }
    EXPECT_EQ(site::surely_clean_and_within_limits(sample::list_page_html(0)), has_quick_proof());
    EXPECT_EQ(site::surely_clean_and_within_limits(sample::message_page_html("16530021987")),
              has_quick_proof());
}

// The pages that once froze the window: 80,000 attributes on one tag took libxml2 68 s, and
// 700,000 distinct entity names 17 s.
TEST(MarkupLimits, BombsAreRefused) {
    for (const std::string &bomb : {tag_with_attributes(80'000), distinct_names(700'000)})
        EXPECT_THROW(site::Document(site::prepare_page_text(bomb, "text/html")), site::Error);
    // Counting stops at the first attribute or name too many.
    EXPECT_EQ(site::count_markup(tag_with_attributes(80'000)).most_attributes,
              site::max_attributes_per_tag + 1);
    EXPECT_EQ(site::count_markup(distinct_names(700'000)).distinct_names,
              site::max_distinct_names + 1);
}

struct CleanCase {
    std::string name;
    std::string html;
    bool clean;
};

void PrintTo(const CleanCase &item, std::ostream *out) {
    *out << item.name;
}

class CleanMarkup : public testing::TestWithParam<CleanCase> {};

// Every byte is checked, those that the count passes over too (in a tag, a comment, a script or
// a tag that repeats an earlier one), and the counts are count_markup's. The quick proof checks
// every byte alike, and the pages are well within the limits.
TEST_P(CleanMarkup, ChecksEveryByteAndCountsAsCountMarkup) {
    EXPECT_EQ(site::surely_clean_and_within_limits(GetParam().html),
              GetParam().clean && has_quick_proof());
    bool clean = !GetParam().clean;
    const site::MarkupCounts checked = site::count_clean_markup(GetParam().html, clean);
    EXPECT_EQ(clean, GetParam().clean);
    if (clean) {
        const site::MarkupCounts counts = site::count_markup(GetParam().html);
        EXPECT_EQ(checked.most_attributes, counts.most_attributes);
        EXPECT_EQ(checked.distinct_names, counts.distinct_names);
    }
}

const std::string card = "<p class=\"a\" id=\"b\">\xE4\xB8\xAD\xE5\x9B\xBD</p>\n";
const std::string zhong = "\xE4\xB8\xAD";

// `text` after `offset` bytes of plain text: the page is checked in blocks of 64 bytes.
std::string at_offset(std::size_t offset, const std::string &text) {
    return std::string(offset, 'x') + text;
}

std::string repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanMarkup,
    testing::Values(
        CleanCase{"Plain", card + card + "\t\r\n&amp;&#65;&#x4E2D;&#1114111;" + card, true},
        CleanCase{"Empty", "", true},
        CleanCase{"LongPlainText", std::string(100, 'x') + "&" + std::string(40, 'y'), true},
        CleanCase{"FormFeed", card + "x\fy", false},
        CleanCase{"NulAtTheEnd", card + std::string(1, '\0'), false},
        CleanCase{"ReferenceToNul", card + "&#0;", false},
        CleanCase{"ReferenceWithoutDigits", card + "&#;", false},
        CleanCase{"ReferenceToASurrogate", "&#xD800;" + card, false},
        CleanCase{"ReferenceAboveUnicode", "&#x110000;", false},
        CleanCase{"StrayByte", card + "\xFF" + card, false},
        CleanCase{"SequenceCutShort", card + "\xE4\xB8", false},
        CleanCase{"Noncharacter", "x\xEF\xBF\xBF", false},
        CleanCase{"ControlInATag", card + "<p class=\"\x01\">", false},
        CleanCase{"ReferenceInATag", "<p title=\"&#0;\">", false},
        CleanCase{"ControlInATagLikeAnEarlierOne", card + "<p class=\"a\" id=\"b\x7F\x02\">",
                  false},
        CleanCase{"ControlInAComment", "<!-- \x1B -->" + card, false},
        CleanCase{"BadByteInAScript", "<script>var a = '\xC0\x80';</script>" + card, false},
        CleanCase{"ControlAfterAnEndTag", "</p \x01>", false},
        CleanCase{"ControlPastALimit", tag_with_attributes(300) + "\x01", false},
        CleanCase{"CharacterAcrossBlocks", at_offset(63, zhong) + card, true},
        CleanCase{"BadByteAfterACharacterAcrossBlocks", at_offset(62, zhong + "\xFF"), false},
        CleanCase{"ContinuationByteStartingABlock", at_offset(64, "\x80"), false},
        CleanCase{"ReferenceAcrossBlocks", at_offset(62, "&#0;"), false},
        CleanCase{"ControlAfterARunOfBlocks", repeated(zhong, 50) + "\x01", false},
        CleanCase{"ControlInTheLastBlock", at_offset(70, "\x02"), false},
        CleanCase{"CharacterCutAtTheEnd", at_offset(126, "\xE4\xB8"), false}));

// A page whose deepest element lies `depth` deep, counting html and body.
std::string nested(int depth) {
    std::string page = "<html><body>";
    for (int i = 2; i < depth; ++i)
        page += "<div>";
    return page + "x";
}

// libxml2 would stop building the tree there, and lose the rest of the page.
TEST(ParseLimits, APageNestedTooDeepIsRefused) {
    EXPECT_NO_THROW(site::Document(site::prepare_page_text(nested(site::max_depth), "text/html")));
    EXPECT_EQ(error_of([] {
                  site::Document(site::prepare_page_text(nested(site::max_depth + 1), "text/html"));
              }),
              "the page nests elements more than 4096 deep");
}

} // namespace
