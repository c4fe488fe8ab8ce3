#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlParserCtxt;

namespace site {

struct PageText;

// The options of libxml2's HTML parser (htmlReadMemory) with which Document parses a page. With
// them libxml2 sets no bound on the depth of the tree, which Document sets itself.
extern const int html_parse_options;

// Without the huge option, libxml2 stops building the tree, silently, at a text node of 10 MB
// (which NUL bytes, made three bytes each, reach from 3.4 MB) or at a depth of 256, which a messy
// page with unclosed advertisements passes. So pages are parsed with the option, the searches of
// the open elements that grow with the depth are bounded by their work (ParseGuard), and the
// parse stops at this depth itself, far beyond any such page.
inline constexpr int max_depth = 4096;

// Runs libxml2's HTML parser, with html_parse_options and the handlers that `parser` holds, on
// `text`, prepared text (prepare_page_text), where it lies: libxml2 neither copies it nor
// converts it, as UTF-8 is what it reads anyway. Throws site::Error when it cannot start, and
// for text that holds a NUL byte, which prepared text never does.
void parse_html(_xmlParserCtxt *parser, const std::string &text);

// A page parsed leniently as HTML. Construction throws site::Error when the parser finds no
// element at all (an empty or white-space body): that is no page, not a page without matches;
// and so it does when libxml2 would read the page only in part, or the parse stops (ParseGuard).
class Document {
public:
    // The page prepared (prepare_page_text) and parsed.
    Document(std::string_view body, std::string_view content_type);
    // The parse alone, of a page already prepared.
    explicit Document(const PageText &page);
    ~Document();
    Document(Document &&) noexcept;
    Document &operator=(Document &&) noexcept;

    // The string value of every node that the XPath 1.0 expression selects, in document order,
    // exactly as the page holds it. An invalid expression throws site::Error.
    std::vector<std::string> query(const char *xpath) const;

    // For each node that the expression selects, in document order: the direct text of each of
    // its first `most` child elements named `name`, their text nodes joined with "\n".
    std::vector<std::vector<std::string>> child_texts(const char *xpath, const char *name,
                                                      std::size_t most) const;

    // libxml2's tree, for XPath evaluations of its own (XPathRun); valid while this lives.
    _xmlDoc *tree() const { return doc_.get(); }

private:
    struct Free {
        void operator()(_xmlDoc *doc) const;
    };
    std::unique_ptr<_xmlDoc, Free> doc_;
};

} // namespace site
