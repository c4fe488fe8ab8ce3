#pragma once

#include "site/reading/parse_guard.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace site {

// The XPath operations (libxml2's count of steps, node visits and merges) that the reading of
// one page may take, all its expressions together: libxml2 runs some 130 million a second here,
// so a runaway expression is stopped within a second, while the built-in expressions take a few
// per node of the tree, a few million on the largest page.
inline constexpr unsigned long max_xpath_operations = 100'000'000;

// What an expression must give.
enum class XPathUse {
    nodes,          // a node set, from the document
    relative_nodes, // a node set, from a node that the expression is evaluated on
    any,            // anything, taken as a boolean
};

// Why `expression` is no expression for `use`: it does not compile, calls an unknown function,
// uses a variable or gives something other than a node set where one is needed. Empty when it
// is fine. Tried on an empty page, so that some of what libxml2 finds only when it evaluates (an
// unknown function or variable outside a predicate) is found too; the rest fails on a page.
std::string xpath_fault(const std::string &expression, XPathUse use);

// The evaluations of one page's expressions, sharing one budget of max_xpath_operations, and
// ended at `deadline` between two evaluations. Each failure throws site::Error naming the key
// whose expression failed.
class XPathRun {
public:
    explicit XPathRun(_xmlDoc *page, Deadline deadline = std::nullopt,
                      unsigned long operations = max_xpath_operations);
    ~XPathRun();
    XPathRun(const XPathRun &) = delete;
    XPathRun &operator=(const XPathRun &) = delete;

    // The nodes that `expression` selects, in document order, from `from` (the document when
    // null). Valid while the page lives.
    std::vector<_xmlNode *> nodes(const char *key, const std::string &expression,
                                  _xmlNode *from = nullptr);
    // Whether `expression` selects anything, or is true.
    bool test(const char *key, const std::string &expression);

    // The string value of `node` (a text's or attribute's text, an element's text in document
    // order), at most `most` bytes of it; its walk counts against the budget.
    std::string string_value(const char *key, const _xmlNode *node, std::size_t most);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace site
