#include "site/reading/document.h"

#include "site/base/error.h"
#include "site/reading/parse_guard.h"
#include "site/reading/parse_options.h"
#include "site/text/page_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

namespace site {

namespace {

// The tree builder goes first, because `nodeNr` counts the new element only once it is on the node
// stack. The result of `element_opened` can be ignored, as the guard stops the parser itself.
void start_element(void *context, const xmlChar *name, const xmlChar **attributes) {
    xmlSAX2StartElement(context, name, attributes);
    ParseGuard::of(context).element_opened(static_cast<htmlParserCtxt *>(context)->nodeNr);
}

// Entity references and instructions add names too, and the guard counts them as it ticks.
void characters(void *context, const xmlChar *text, int length) {
    xmlSAX2Characters(context, text, length);
    ParseGuard::of(context).tick();
}

void instruction(void *context, const xmlChar *target, const xmlChar *data) {
    xmlSAX2ProcessingInstruction(context, target, data);
    ParseGuard::of(context).tick();
}

struct ParserFree {
    void operator()(htmlParserCtxt *parser) const { htmlFreeParserCtxt(parser); }
};

struct ContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

// libxml2 returns an allocated copy, which must be released with `xmlFree`; a null one gives an
// empty string.
std::string string_value(const xmlNode *node) {
    // Text and attribute nodes are what the page queries select; their content is their value.
    xmlChar *content = xmlNodeGetContent(node);
    if (!content)
        return {};
    std::string value(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return value;
}

// The comparison heeds case, which suits a tree whose tag names libxml2's HTML parser has made
// lower case.
bool is_element(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

// Text inside nested elements is left out: `a<b>x</b>c` gives "a\nc". The flag, rather than a test
// for empty text, puts the separator after a first node that is itself empty.
std::string direct_text(const xmlNode *element) {
    std::string text;
    bool first = true;
    for (const xmlNode *child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)
            continue;
        if (!first)
            text += '\n';
        first = false;
        if (child->content)
            text += reinterpret_cast<const char *>(child->content);
    }
    return text;
}

// The nodes that the expression selects, in document order; valid while the document lives.
std::vector<const xmlNode *> select(xmlDoc *doc, const char *xpath) {
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc));
    if (!context)
        throw Error("out of memory for an XPath context");
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath), context.get()));
    if (!result)
        throw Error(std::string("invalid XPath expression: ") + xpath);

    std::vector<const xmlNode *> nodes;
    // An expression that yields a number, string or boolean, such as `count(//a)`, gives no nodes
    // rather than an error. The pointers are copied out because the set's array is freed with
    // `result`.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSet &set = *result->nodesetval;
        nodes.assign(set.nodeTab, set.nodeTab + set.nodeNr);
    }
    return nodes;
}

} // namespace

void Document::Free::operator()(_xmlDoc *doc) const {
    xmlFreeDoc(doc);
}

Document::Document(const PageText &page) {
    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    if (!parser)
        throw Error("out of memory for a parser");
    parser->sax->startElement = start_element;
    parser->sax->characters = characters;
    parser->sax->processingInstruction = instruction;
    ParseGuard guard(parser.get(), max_depth, std::nullopt);
    parse_html(parser.get(), page.text);
    doc_.reset(parser->myDoc);
    parser->myDoc = nullptr;
    guard.check_end(doc_ && xmlDocGetRootElement(doc_.get()));
}

Document::~Document() = default;
Document::Document(Document &&) noexcept = default;
Document &Document::operator=(Document &&) noexcept = default;

std::vector<std::string> Document::query(const char *xpath) const {
    const std::vector<const xmlNode *> nodes = select(doc_.get(), xpath);
    std::vector<std::string> values;
    values.reserve(nodes.size());
    for (const xmlNode *node : nodes)
        values.push_back(string_value(node));
    return values;
}

std::vector<std::vector<std::string>> Document::child_texts(const char *xpath, const char *name,
                                                            std::size_t most) const {
    std::vector<std::vector<std::string>> texts;
    for (const xmlNode *node : select(doc_.get(), xpath)) {
        // Added before the children are looked at, so a node without a match keeps its place as an
        // empty list.
        std::vector<std::string> &children = texts.emplace_back();
        // The walk ends once `most` children are found; other elements and text between them do
        // not count towards it.
        for (const xmlNode *child = node->children; child && children.size() < most;
             child = child->next)
            if (is_element(child, name))
                children.push_back(direct_text(child));
    }
    return texts;
}

} // namespace site
