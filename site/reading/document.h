#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;

namespace site {

struct PageText;

// A page parsed leniently as HTML. Construction throws site::Error when the parser finds no
// element at all (an empty or white-space body): that is no page, not a page without matches;
// and so it does when libxml2 would read the page only in part, or the parse stops (ParseGuard).
class Document {
public:
    // The parse of a page prepared (PageText), as read_page takes it.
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
