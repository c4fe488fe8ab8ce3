// The markup pass beside libxml2 itself: it never counts fewer attributes on a tag than libxml2
// gives any element of the page, nor fewer distinct names than libxml2's dictionary is given.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/parse_options.h"
#include "site/text/markup_limits.h"
#include "site/text/page_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct ParserFree {
    void operator()(htmlParserCtxt *parser) const { htmlFreeParserCtxt(parser); }
};
struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// Walks the tree with its own stack instead of recursion, so a deeply nested page cannot exhaust
// the call stack. The stack holds the first node of a sibling list, and the inner loop follows
// `next` from there. A null root, or an element without children, puts a null on the stack, which
// the inner loop passes over; a null root thus gives 0.
std::size_t most_attributes(const xmlNode *root) {
    std::size_t most = 0;
    std::vector<const xmlNode *> pending{root};
    while (!pending.empty()) {
        const xmlNode *node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            std::size_t count = 0;
            for (const xmlAttr *attribute = node->properties; attribute;
                 attribute = attribute->next)
                ++count;
            most = std::max(most, count);
            pending.push_back(node->children);
        }
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    // The quick proof vouches for no page that is not clean or that the count finds beyond the
    // attribute limit that it was given; small limits bring pages beyond them within the fuzzer's
    // reach, and small budgets of references in tags the paths that give up on them.
    constexpr std::pair<std::size_t, std::size_t> limits[] = {
        {1, 0},
        {3, 2},
        {32, 40},
        {40, 100},
        {site::max_attributes_per_tag, site::max_distinct_names}};
    for (const auto &[attributes, references] : limits) {
        if (!site::surely_clean_and_within(body, attributes, references))
            continue;
        bool clean = false;
        const site::MarkupCounts counts = site::count_clean_markup(body, clean);
        fuzz::require(clean, "a page that the quick proof vouches for is clean");
        fuzz::require(counts.most_attributes <= attributes,
                      "a page that the quick proof vouches for is within its attribute limit");
    }
    std::string text;
    try {
        text = site::prepare_page_text(body, "text/html; charset=utf-8").text;
    } catch (const site::Error &) {
        return 0;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        fuzz::require(byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r',
                      "the prepared text holds no C0 control but tab and line breaks");
        fuzz::require(text.compare(i, 3, "\xEF\xBF\xBE") != 0 &&
                          text.compare(i, 3, "\xEF\xBF\xBF") != 0,
                      "the prepared text holds no U+FFFE or U+FFFF");
    }
    const site::MarkupCounts counts = site::count_markup(text);
    bool clean = false;
    const site::MarkupCounts checked = site::count_clean_markup(text, clean);
    fuzz::require(clean, "the prepared text is clean");
    fuzz::require(checked.most_attributes == counts.most_attributes &&
                      checked.distinct_names == counts.distinct_names,
                  "the pass that checks the text counts as count_markup does");
    // A body that became the text unchanged was clean, and its one pass counted the same.
    if (text == body) {
        bool body_clean = false;
        const site::MarkupCounts of_body = site::count_clean_markup(body, body_clean);
        fuzz::require(body_clean && of_body.most_attributes == counts.most_attributes &&
                          of_body.distinct_names == counts.distinct_names,
                      "a body that is the text unchanged is clean, and counted alike");
    }

    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    fuzz::require(parser != nullptr, "a parser context");
    const std::size_t names_before = xmlDictSize(parser->dict);
    // Fed as Document feeds it.
    try {
        site::parse_html(parser.get(), text);
    } catch (const site::Error &) {
        return 0;
    }
    const std::unique_ptr<xmlDoc, DocFree> doc(parser->myDoc);
    parser->myDoc = nullptr;
    if (!doc)
        return 0;
    fuzz::require(counts.most_attributes >= most_attributes(xmlDocGetRootElement(doc.get())),
                  "no element holds more attributes than the markup pass counted on a tag");
    fuzz::require(counts.distinct_names >= xmlDictSize(parser->dict) - names_before,
                  "libxml2 looks up no more distinct names than the markup pass counted");
    return 0;
}
