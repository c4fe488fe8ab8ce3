#include "document.h"

#include "charset.h"
#include "error.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <climits>

namespace site {
namespace {

struct ContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

std::string string_value(const xmlNode *node) {
    // Text and attribute nodes are what the page queries select; their content is their value.
    xmlChar *content = xmlNodeGetContent(node);
    if (!content)
        return {};
    std::string value(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return value;
}

// Each NUL byte replaced with U+FFFD, as a browser reads it in an attribute.
std::string without_nul(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\0')
            result += "\xEF\xBF\xBD";
        else
            result += c;
    }
    return result;
}

} // namespace

void Document::Free::operator()(_xmlDoc *doc) const {
    xmlFreeDoc(doc);
}

Document::Document(std::string_view body, std::string_view content_type) {
    const std::string charset = detect_charset(content_type, body);
    body.remove_prefix(bom_length(charset, body));
    // libxml2 passes malformed UTF-8 through into the text, and its other decoders drop the rest
    // of a page at the first sequence that they refuse; so it is given well-formed UTF-8 only.
    std::string decoded;
    if (charset != "UTF-8" || !is_utf8(body)) {
        decoded = to_utf8(charset, body);
        body = decoded;
    }
    // A NUL byte ends libxml2's reading of an attribute value, and with it the rest of the page.
    if (body.find('\0') != std::string_view::npos) {
        decoded = without_nul(body);
        body = decoded;
    }
    if (body.size() > INT_MAX)
        throw Error("page too large to parse");
    // An explicit encoding also keeps libxml2 from switching the rest of a page to Latin-1 at
    // the first malformed byte, or to another charset at a meta tag.
    doc_.reset(htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                              HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                  HTML_PARSE_NONET));
    if (!doc_ || !xmlDocGetRootElement(doc_.get()))
        throw Error("the page holds no HTML element");
}

Document::~Document() = default;
Document::Document(Document &&) noexcept = default;
Document &Document::operator=(Document &&) noexcept = default;

std::vector<const xmlNode *> Document::select(const char *xpath) const {
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc_.get()));
    if (!context)
        throw Error("out of memory for an XPath context");
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath), context.get()));
    if (!result)
        throw Error(std::string("invalid XPath expression: ") + xpath);

    std::vector<const xmlNode *> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSet &set = *result->nodesetval;
        nodes.assign(set.nodeTab, set.nodeTab + set.nodeNr);
    }
    return nodes;
}

std::vector<std::string> Document::query(const char *xpath) const {
    const std::vector<const xmlNode *> nodes = select(xpath);
    std::vector<std::string> values;
    values.reserve(nodes.size());
    for (const xmlNode *node : nodes)
        values.push_back(string_value(node));
    return values;
}

} // namespace site
