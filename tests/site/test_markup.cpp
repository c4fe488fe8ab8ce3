// The markup checks made before libxml2 parses a page: what they count, that the count bounds
// what libxml2 reads, and the pages that they refuse.

#include "site/document.h"
#include "site/error.h"
#include "site/markup_limits.h"
#include "site_error.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

struct CountCase {
    std::string name;
    std::string html;
    std::size_t attributes;
    std::size_t tokens;
};

void PrintTo(const CountCase &item, std::ostream *out) {
    *out << item.name;
}

class CountMarkup : public testing::TestWithParam<CountCase> {};

TEST_P(CountMarkup, CountsAttributesAndTokens) {
    const site::MarkupCounts counts = site::count_markup(GetParam().html);
    EXPECT_EQ(counts.most_attributes, GetParam().attributes);
    EXPECT_EQ(counts.tokens, GetParam().tokens);
}

const std::string long_name(250, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, CountMarkup,
    testing::Values(CountCase{"Text", "text", 0, 0},
                    CountCase{"TextWithAnAmpersand", "no markup & no names", 0, 1},
                    CountCase{"PlainTag", "<p id=\"1\" class='c' hidden>", 3, 4},
                    CountCase{"UpperCaseAndEndTags", "<P ID=1><p id=2></P><DIV></div>", 1, 7},
                    CountCase{"QuotedValueHoldsAGreaterThan", "<p a=\">\" b c>", 3, 4},
                    CountCase{"QuotedValueHoldsALessThan", "<p a b='<'>x</p>", 2, 5},
                    CountCase{"NoBlankAfterAQuote", "<p a=\"1\"b='2'c=3>", 3, 4},
                    CountCase{"UnquotedValueEndsAtAGreaterThan", "<p a=x>y b>", 1, 2},
                    CountCase{"BogusTextIsNoAttribute", "<p \"x=y z>", 1, 2},
                    CountCase{"SelfClosingEndsTheTag", "<p a/><b c d>", 2, 5},
                    // libxml2 reads 100 characters as one name, and the rest as the next one.
                    CountCase{"LongAttributeNameIsSeveral", "<p " + long_name + ">", 3, 4},
                    CountCase{"LongElementNameGoesOnAsAttributes", "<" + long_name + ">", 2, 3},
                    // A '<' is counted as a tag wherever libxml2 might read one.
                    CountCase{"TagInAComment", "<!-- <p a b> -->", 2, 4},
                    CountCase{"TagInAQuotedValue", "<p a=\"<i b c d>\">", 3, 6},
                    CountCase{"UnterminatedQuote", "<p a=\"x b c d", 1, 2},
                    CountCase{"CommentInstructionAndDoctype", "<!-- x --><?x?><!DOCTYPE html>", 0,
                              3},
                    CountCase{"References", "&amp;&Amp;&amp<?php x ?>&#65;&#x42;&#1;& <", 0, 9}),
    [](const auto &info) { return info.param.name; });

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// The attributes that libxml2 gives the first element inside <body>.
std::size_t libxml2_attributes(const std::string &tag) {
    const std::string html = "<html><body>" + tag + "</body></html>";
    const std::unique_ptr<xmlDoc, XmlDocFree> doc(htmlReadMemory(
        html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", site::html_parse_options));
    const xmlNode *body = xmlDocGetRootElement(doc.get())->children;
    while (body && !xmlStrEqual(body->name, reinterpret_cast<const xmlChar *>("body")))
        body = body->next;
    std::size_t count = 0;
    if (body && body->children)
        for (const xmlAttr *attribute = body->children->properties; attribute;
             attribute = attribute->next)
            ++count;
    return count;
}

class CountBoundsLibxml2 : public testing::TestWithParam<std::string> {};

TEST_P(CountBoundsLibxml2, NeverBelowTheAttributesThatLibxml2Reads) {
    const std::size_t read = libxml2_attributes(GetParam());
    EXPECT_GT(read, 0u);
    EXPECT_GE(site::count_markup(GetParam()).most_attributes, read);
}

INSTANTIATE_TEST_SUITE_P(Tags, CountBoundsLibxml2,
                         testing::Values("<p a b c d>", "<p a=\">\" b c>", "<p a=\"1\"b='2'c=3 d>",
                                         "<p a=x>y b>", "<p \"x=y z w>", "<p\ta\nb\rc>",
                                         "<p " + long_name + ">", "<p a = \"1\" b= '2' c =3>",
                                         "<p a=\"&quot;>&#34;\" b>", "<p a='\"' b=\"'\" c>",
                                         "<p a=\"<i x y z>\" b>", "<p a/b/c d>", "<p a=b/c d e>",
                                         "<p ==a b c>"));

std::string tag_with_attributes(std::size_t count) {
    std::string tag = "<p";
    for (std::size_t i = 0; i < count; ++i)
        tag += " a" + std::to_string(i);
    return tag + ">";
}

TEST(MarkupLimits, APageAtTheLimitsIsParsed) {
    EXPECT_NO_THROW(site::check_markup_limits(std::string(site::max_tokens, '&')));
    EXPECT_NO_THROW(site::check_markup_limits(tag_with_attributes(site::max_attributes_per_tag)));
    EXPECT_NO_THROW(site::Document(tag_with_attributes(site::max_attributes_per_tag), "text/html"));
}

TEST(MarkupLimits, APageAboveThemIsRefused) {
    EXPECT_EQ(error_of([] {
                  site::Document(tag_with_attributes(site::max_attributes_per_tag + 1),
                                 "text/html");
              }),
              "a tag holds more than 256 attributes");
    EXPECT_EQ(
        error_of([] { site::Document("<p>" + std::string(site::max_tokens, '&'), "text/html"); }),
        "the page holds more than 200000 tags, attributes and references");
}

// The pages that once froze the window: 80,000 attributes on one tag took libxml2 68 s,
// 700,000 distinct entity names 17 s, and 8 MiB of "<p>" 10 s.
TEST(MarkupLimits, BombsAreRefusedBeforeParsing) {
    std::string entities;
    for (int i = 0; i < 700'000; ++i)
        entities += "&x" + std::to_string(i) + ";";
    std::string paragraphs;
    while (paragraphs.size() < 8 * 1024 * 1024 - 3)
        paragraphs += "<p>";
    for (const std::string &bomb : {tag_with_attributes(80'000), entities, paragraphs})
        EXPECT_THROW(site::Document(bomb, "text/html"), site::Error);
    // Counting stops at the first attribute or token too many.
    EXPECT_EQ(site::count_markup(tag_with_attributes(80'000)).most_attributes,
              site::max_attributes_per_tag + 1);
    EXPECT_EQ(site::count_markup(paragraphs).tokens, site::max_tokens + 1);
}

} // namespace
