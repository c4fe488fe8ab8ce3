/*
 * Evaluates XPath expressions on one libxml2 tree and turns libxml2's failures into errors that
 * name the profile key. Every evaluation goes through State::evaluate, which compiles the
 * expression, runs it on the shared context and hands back an owned result for nodes() or test()
 * to convert. The context's operation count is the shared state: evaluations and the walks of
 * string_value() add to it, and reaching the limit ends the run. xpath_fault() puts an expression
 * through the same steps on a tiny document to tell whether it can be used.
 */
#include "site/reading/xpath_run.h"

#include "site/base/error.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <iterator>

namespace site {
namespace {

// The deleters let unique_ptr free libxml2's objects on every way out, including the throws
// between creating an object and using it.
struct ContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct CompiledFree {
    void operator()(xmlXPathCompExpr *compiled) const { xmlXPathFreeCompExpr(compiled); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

void no_structured_error(void *, xmlError *) {}
void no_generic_error(void *, const char *, ...) {}

// libxml2 writes the evaluation's errors to standard error unless told otherwise: the context's
// handler takes most, and the generic one, set for the thread, the streaming evaluator's.
class QuietErrors {
public:
    // The initialisers save the handler in force before the body replaces it, so the destructor
    // can put it back. Objects of this class must therefore end in the reverse order of their
    // creation, as locals do.
    QuietErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, no_generic_error);
    }
    ~QuietErrors() { xmlSetGenericErrorFunc(context_, handler_); }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    xmlGenericErrorFunc handler_;
    void *context_;
};

// What libxml2's last error of the context was. Its message is left empty when the context has
// a handler of its own, so it is told from the code, in libxml2's words.
std::string last_error(const xmlXPathContext &context) {
    static const char *const messages[] = {"Ok",
                                           "Number encoding",
                                           "Unfinished literal",
                                           "Start of literal",
                                           "Expected $ for variable reference",
                                           "Undefined variable",
                                           "Invalid predicate",
                                           "Invalid expression",
                                           "Missing closing curly brace",
                                           "Unregistered function",
                                           "Invalid operand",
                                           "Invalid type",
                                           "Invalid number of arguments",
                                           "Invalid context size",
                                           "Invalid context position",
                                           "Memory allocation error",
                                           "Syntax error",
                                           "Resource error",
                                           "Sub resource error",
                                           "Undefined namespace prefix",
                                           "Encoding error",
                                           "Char out of XML range",
                                           "Invalid or incomplete context",
                                           "Stack usage error",
                                           "Forbidden variable",
                                           "Operation limit exceeded",
                                           "Recursion limit exceeded"};
    // libxml2 numbers its XPath errors in sequence from XML_XPATH_EXPRESSION_OK, so the difference
    // is an index into the table: XML_XPATH_UNDEF_VARIABLE_ERROR lies 5 above it and gives
    // "Undefined variable". The table's order must follow that enum.
    const int code = context.lastError.code - XML_XPATH_EXPRESSION_OK;
    // An error of another libxml2 domain, no error at all or a code past the table's end gets the
    // general wording, which also keeps the index in range.
    if (context.lastError.domain != XML_FROM_XPATH || code <= 0 ||
        code >= static_cast<int>(std::size(messages)))
        return "an XPath error";
    std::string message = messages[code];
    // `str1` holds the expression when the position is known, and `int1` is an offset from 0:
    // offset 4 is told as character 5.
    if (context.lastError.str1)
        message += " at character " + std::to_string(context.lastError.int1 + 1);
    return message;
}

std::string quoted_key(const char *key) {
    return std::string("the profile's \"") + key + "\"";
}

} // namespace

// Keeps libxml2's types out of the header. The page is borrowed and must outlive the run; the
// context is owned.
struct XPathRun::State {
    std::unique_ptr<xmlXPathContext, ContextFree> context;
    xmlDoc *page = nullptr;
    Deadline deadline;

    void check_the_clock() const {
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            throw Error("the time ran out while the page was being read", Failure::timed_out);
    }

    // Throws once the budget is spent, as libxml2 stops at the operation that passes it.
    void charge(const char *key, unsigned long operations) {
        // The test subtracts where a sum could overflow, and its first half keeps the subtraction
        // from wrapping. With a limit of 100 and 99 spent, one more operation passes and the next
        // throws. A limit of 0 means none.
        xmlXPathContext &run = *context;
        if (run.opLimit != 0 &&
            (operations > run.opLimit || run.opCount > run.opLimit - operations))
            throw spent(key);
        // Reading the clock at each node would be slow, so it is read when the count reaches a
        // multiple of 65536. string_value() charges one at a time, so its walk steps over no
        // multiple.
        run.opCount += operations;
        if (run.opCount % 65536 == 0)
            check_the_clock();
    }

    Error spent(const char *key) const {
        return Error(quoted_key(key) + " was stopped after " + std::to_string(context->opLimit) +
                         " XPath operations on this page: the expression takes too long",
                     Failure::page_refused);
    }

    // Runs one expression from `from`, or from the document when that is null. The operation count
    // is not reset here, so what earlier expressions spent stays spent.
    std::unique_ptr<xmlXPathObject, ObjectFree>
    evaluate(const char *key, const std::string &expression, xmlNode *from) {
        check_the_clock();
        xmlXPathContext &run = *context;
        const QuietErrors quiet;
        // Clears what an earlier expression left, or last_error() could report a stale fault.
        xmlResetError(&run.lastError);
        const std::unique_ptr<xmlXPathCompExpr, CompiledFree> compiled(
            xmlXPathCtxtCompile(&run, reinterpret_cast<const xmlChar *>(expression.c_str())));
        if (!compiled)
            throw Error(quoted_key(key) + " does not compile: " + last_error(run));
        // libxml2 lets a document stand as a node, because both structures begin with the same
        // fields.
        run.node = from ? from : reinterpret_cast<xmlNode *>(page);
        std::unique_ptr<xmlXPathObject, ObjectFree> result(
            xmlXPathCompiledEval(compiled.get(), &run));
        if (!result) {
            // A null result has many causes; a count that has reached the limit tells a spent
            // budget from a fault of the expression.
            if (run.opLimit != 0 && run.opCount >= run.opLimit)
                throw spent(key);
            throw Error(quoted_key(key) + " failed: " + last_error(run));
        }
        return result;
    }
};

XPathRun::XPathRun(_xmlDoc *page, Deadline deadline, unsigned long operations)
    : state_(std::make_unique<State>()) {
    state_->page = page;
    state_->deadline = deadline;
    state_->context.reset(xmlXPathNewContext(page));
    if (!state_->context)
        throw Error("out of memory for an XPath context");
    // The context's own handler silences its errors, while `lastError` still records the code that
    // last_error() reads.
    state_->context->error = no_structured_error;
    state_->context->opLimit = operations;
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
XPathRun::~XPathRun() = default;

// Copies the node pointers out of the result. Freeing the result frees the set but not the page's
// nodes, so the pointers stay good.
std::vector<_xmlNode *> XPathRun::nodes(const char *key, const std::string &expression,
                                        _xmlNode *from) {
    const auto result = state_->evaluate(key, expression, from);
    if (result->type != XPATH_NODESET)
        throw Error(quoted_key(key) + " gives no list of nodes");
    std::vector<xmlNode *> selected;
    // libxml2 may give an empty set as a null pointer; the answer is then an empty list and no
    // error.
    if (const xmlNodeSet *set = result->nodesetval) {
        selected.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            // libxml2 hands out copies of namespace nodes, gone with the result.
            if (set->nodeTab[i]->type == XML_NAMESPACE_DECL)
                throw Error(quoted_key(key) +
                            " selects a namespace node, which a page has no use for");
            selected.push_back(set->nodeTab[i]);
        }
    }
    return selected;
}

// Uses XPath's own rules for a boolean: a node set is true when it holds a node, a number when it
// is neither 0 nor NaN, a string when it is not empty.
bool XPathRun::test(const char *key, const std::string &expression) {
    const auto result = state_->evaluate(key, expression, nullptr);
    return xmlXPathCastToBoolean(result.get()) != 0;
}

std::string XPathRun::string_value(const char *key, const _xmlNode *node, std::size_t most) {
    std::string value;
    const auto take = [&value, most](const xmlChar *text) {
        if (!text)
            return;
        for (const xmlChar *at = text; *at && value.size() < most; ++at)
            value += static_cast<char>(*at);
    };
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        take(node->content);
        return value;
    // These keep their text in child nodes, an attribute too, so they go on to the walk below.
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        break;
    default:
        return value;
    }
    // The texts below `node` in document order, each node visited counted as one operation.
    const xmlNode *at = node->children;
    while (at && value.size() < most) {
        state_->charge(key, 1);
        if (at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE)
            take(at->content);
        // The children of an entity reference belong to the entity's declaration, and climbing
        // from them would not lead back to `node`.
        if (at->children && at->type != XML_ENTITY_REF_NODE) {
            at = at->children;
            continue;
        }
        // Climbs until a node has a next sibling or `node` is reached. In <a><b>x</b>y</a>, read
        // from a, the walk climbs from x to b, moves on to y, then climbs to a and stops. No
        // recursion is used, so a deep page cannot exhaust the stack.
        while (at && at != node && !at->next)
            at = at->parent;
        if (!at || at == node)
            break;
        at = at->next;
    }
    return value;
}

std::string xpath_fault(const std::string &expression, XPathUse use) {
    const std::unique_ptr<xmlDoc, DocFree> empty(htmlNewDocNoDtD(nullptr, nullptr));
    if (!empty)
        throw Error("out of memory for an XPath check");
    xmlNode *root =
        xmlNewDocNode(empty.get(), nullptr, reinterpret_cast<const xmlChar *>("html"), nullptr);
    if (!root)
        throw Error("out of memory for an XPath check");
    // From here on the document owns `root` and frees it with itself.
    xmlDocSetRootElement(empty.get(), root);
    // Built outside the try block, so running out of memory here reaches the caller as an error
    // and is not returned as a fault of the expression.
    XPathRun run(empty.get(), std::nullopt, 1'000'000);
    try {
        if (use == XPathUse::any) {
            run.test("", expression);
        } else {
            run.nodes("", expression, use == XPathUse::relative_nodes ? root : nullptr);
        }
    } catch (const Error &error) {
        // What follows the key's name, which the caller gives.
        std::string what = error.what();
        // With an empty key every message of evaluate() and nodes() starts with this prefix.
        // Cutting it leaves, say, "does not compile: Invalid expression", which a caller can put
        // after its own key.
        const std::string prefix = quoted_key("") + " ";
        if (what.compare(0, prefix.size(), prefix) == 0)
            what.erase(0, prefix.size());
        return what;
    }
    return {};
}

} // namespace site
