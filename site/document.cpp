#include "document.h"

#include "ascii.h"
#include "charset.h"
#include "error.h"
#include "markup_limits.h"
#include "utf8.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <climits>
#include <cstring>
#include <utility>

namespace site {

const int html_parse_options =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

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

// libxml2's test for a character that XML may hold.
bool is_xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The end of the numeric character reference at `at` ("&#" found there), and its value; the
// value is above U+10FFFF for one that overflows. No digits: returns `at` itself.
std::size_t character_reference(std::string_view text, std::size_t at, unsigned long &value) {
    const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
    std::size_t i = at + (hex ? 3 : 2);
    const std::size_t digits = i;
    value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (ascii::is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (hex && ascii::is_hex_digit(c))
            digit = static_cast<unsigned>(ascii::to_lower(c) - 'a' + 10);
        else
            break;
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + digit;
    }
    if (i == digits)
        return at;
    return i < text.size() && text[i] == ';' ? i + 1 : i;
}

// `text` as libxml2 must be given it. A NUL byte ends libxml2's reading of an attribute value,
// and with it the rest of the page; so does a numeric character reference to a character that
// XML cannot hold (&#0;, a surrogate, anything above U+10FFFF), which libxml2 reads as NUL.
// Each becomes U+FFFD, as in a browser; "&#" without digits, which libxml2 also reads as NUL,
// stays the text that a browser shows. Returns `text` itself when nothing needs changing.
std::string_view safe_for_libxml2(std::string_view text, std::string &storage) {
    std::size_t copied = 0;
    auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (copied == 0 && storage.empty())
            storage.reserve(text.size() + 64);
        storage.append(text.substr(copied, from - copied));
        storage.append(with);
        copied = to;
    };
    // memchr finds both far faster than a loop over every byte.
    auto next = [&text](char c, std::size_t from) {
        const void *found = std::memchr(text.data() + from, c, text.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char *>(found) - text.data())
                     : text.size();
    };
    std::size_t nul = next('\0', 0);
    std::size_t ampersand = next('&', 0);
    while (nul < text.size() || ampersand < text.size()) {
        if (nul < ampersand) {
            replace(nul, nul + 1, utf8::replacement);
            nul = next('\0', nul + 1);
            continue;
        }
        const std::size_t i = ampersand;
        std::size_t end = i + 1;
        if (i + 1 < text.size() && text[i + 1] == '#') {
            unsigned long value = 0;
            end = character_reference(text, i, value);
            if (end == i) {
                replace(i, i + 1, "&amp;");
                end = i + 1;
            } else if (!is_xml_char(value)) {
                replace(i, end, utf8::replacement);
            }
        }
        ampersand = next('&', end);
    }
    if (copied == 0)
        return text;
    storage.append(text.substr(copied));
    return storage;
}

bool is_element(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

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

std::string_view parser_input(std::string_view body, std::string_view content_type,
                              std::string &storage) {
    const Charset charset = detect_charset(content_type, body);
    body.remove_prefix(bom_length(charset, body));
    // libxml2 passes malformed UTF-8 through into the text, and its other decoders drop the rest
    // of a page at the first sequence that they refuse; so it is given well-formed UTF-8 only.
    if (charset != Charset::Utf8 || !is_utf8(body)) {
        storage = to_utf8(charset, body);
        body = storage;
    }
    std::string safe;
    body = safe_for_libxml2(body, safe);
    if (!safe.empty()) {
        storage = std::move(safe);
        body = storage;
    }
    if (body.size() > INT_MAX)
        throw Error("page too large to parse");
    check_markup_limits(body);
    return body;
}

Document::Document(std::string_view body, std::string_view content_type) {
    std::string storage;
    body = parser_input(body, content_type, storage);
    // An explicit encoding also keeps libxml2 from switching the rest of a page to Latin-1 at
    // the first malformed byte, or to another charset at a meta tag.
    doc_.reset(htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                              html_parse_options));
    if (!doc_ || !xmlDocGetRootElement(doc_.get()))
        throw Error("the page holds no HTML element");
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
        std::vector<std::string> &children = texts.emplace_back();
        for (const xmlNode *child = node->children; child && children.size() < most;
             child = child->next)
            if (is_element(child, name))
                children.push_back(direct_text(child));
    }
    return texts;
}

} // namespace site
