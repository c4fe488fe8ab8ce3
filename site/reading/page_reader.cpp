#include "site/reading/page_reader.h"

#include "site/base/error.h"
#include "site/reading/parse_guard.h"
#include "site/reading/parse_options.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace site {
namespace {

// The last child that libxml2's tree builder has given an open element: consecutive text of
// one kind goes into one node, and anything else between starts another.
enum class Last : unsigned char { Nothing, Element, Text, Cdata, Other };

// What an open element is to the lists.
enum class Kind : unsigned char {
    Plain,
    CardHeader,
    CardBody,
    StatusSpan,
    NumberParagraph,
    MessageTable,
    MessageBody,
    MessageRow,
    MessageCell,
};

// The cells of a message row that are read.
constexpr std::size_t cells_read = 3;

constexpr std::size_t none = SIZE_MAX;

struct Open {
    Kind kind = Kind::Plain;
    Last last = Last::Nothing;
    std::size_t row = 0;     // of a message row or cell
    std::size_t cell = 0;    // of a message cell
    std::size_t view = none; // of a message cell whose text is still a View
    bool has_text = false;
};

// A message cell's text while it is the page's own bytes, as a long message mostly is: kept as
// where it stands in the page text rather than copied, until a piece of it is not those bytes.
struct View {
    std::size_t row;
    std::size_t cell;
    std::size_t begin = none; // none before its first piece
    std::size_t end = none;
};

// The value of the attribute `name`, "" for one without a value; null when there is none. The
// parser has already dropped repeated attributes, as it does for the tree.
const char *attribute(const xmlChar **attributes, const char *name) {
    if (!attributes)
        return nullptr;
    for (std::size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(reinterpret_cast<const char *>(attributes[i]), name) == 0)
            return attributes[i + 1] ? reinterpret_cast<const char *>(attributes[i + 1]) : "";
    return nullptr;
}

bool attribute_is(const xmlChar **attributes, const char *name, const char *value) {
    const char *found = attribute(attributes, name);
    return found && std::strcmp(found, value) == 0;
}

struct ContextFree {
    void operator()(htmlParserCtxt *context) const { htmlFreeParserCtxt(context); }
};

struct NameFree {
    void operator()(xmlChar *name) const { xmlFree(name); }
};

constexpr std::size_t plus_one(std::size_t bound) {
    return bound == SIZE_MAX ? bound : bound + 1;
}

// Follows the parser's events as libxml2's tree builder (SAX2.c) does, so that every open
// element, its parent and its text nodes are those of the tree. Open elements sit on the
// context's own node stack, as the builder's nodes do: the parser pops that stack itself when a
// start tag lacks its '>', without an end event, and the stack's depth limit stops the parser
// at the same element.
class Reader {
public:
    // After the context's SAX handler is set, which the guard adds to.
    Reader(htmlParserCtxt *context, const std::string &page, const ReadLimits &limits)
        : context_(context), page_(page), guard_(context, max_depth, limits.deadline, this),
          keep_entries_(plus_one(limits.max_entries)),
          keep_bytes_(plus_one(limits.max_field_bytes)),
          keep_rows_(plus_one(limits.max_message_rows)) {
        placeholder_.type = XML_ELEMENT_NODE;
    }

    static xmlSAXHandler handler() {
        xmlSAXHandler sax{};
        sax.startElement = [](void *context, const xmlChar *name, const xmlChar **attributes) {
            of(context).start_element(name, attributes);
        };
        sax.endElement = [](void *context, const xmlChar *) { of(context).end_element(); };
        sax.characters = [](void *context, const xmlChar *text, int length) {
            of(context).text(text, length, Last::Text);
        };
        sax.cdataBlock = [](void *context, const xmlChar *text, int length) {
            of(context).text(text, length, Last::Cdata);
        };
        sax.comment = [](void *context, const xmlChar *) { of(context).other_node(); };
        sax.processingInstruction = [](void *context, const xmlChar *, const xmlChar *) {
            of(context).other_node();
        };
        sax.initialized = 1;
        return sax;
    }

    PageLists lists;
    bool found_element = false;

    const ParseGuard &guard() const { return guard_; }

    // The cells' texts out of their views once the page is read: each copied, but for the
    // longest, which takes the memory of `page` itself when it is most of the page, so that a
    // page of one long message never holds that message twice.
    void finish(std::string *page) {
        std::size_t longest = none;
        if (page)
            for (std::size_t i = 0; i < views_.size(); ++i) {
                const View &view = views_[i];
                const std::size_t length = view.begin == none ? 0 : view.end - view.begin;
                if (length > 0 && 2 * length >= page->size() &&
                    (longest == none || length > views_[longest].end - views_[longest].begin))
                    longest = i;
            }
        for (std::size_t i = 0; i < views_.size(); ++i) {
            const View &view = views_[i];
            if (i != longest && view.begin != none)
                lists.message_rows[view.row][view.cell].assign(page_, view.begin,
                                                               view.end - view.begin);
        }
        if (longest != none) {
            const View &view = views_[longest];
            std::memmove(page->data(), page->data() + view.begin, view.end - view.begin);
            page->resize(view.end - view.begin);
            lists.message_rows[view.row][view.cell] = std::move(*page);
        }
        views_.clear();
    }

private:
    static Reader &of(void *context) {
        return *static_cast<Reader *>(ParseGuard::of(context).user());
    }

    Open *current() {
        return context_->nodeNr > 0 ? &open_[static_cast<std::size_t>(context_->nodeNr - 1)]
                                    : nullptr;
    }

    void start_element(const xmlChar *full_name, const xmlChar **attributes) {
        if (!guard_.element_opened(context_->nameNr))
            return;
        Open *parent = current();
        // The builder names an element by the local part of its qualified name.
        std::unique_ptr<xmlChar, NameFree> local;
        const xmlChar *name = full_name;
        if (std::strchr(reinterpret_cast<const char *>(full_name), ':')) {
            xmlChar *prefix = nullptr;
            local.reset(xmlSplitQName(context_, full_name, &prefix));
            xmlFree(prefix);
            if (!local)
                return;
            name = local.get();
        }
        if (nodePush(context_, &placeholder_) < 0)
            return;
        end_run();
        Kind parent_kind = Kind::Plain;
        std::size_t parent_row = 0;
        if (parent) {
            parent->last = Last::Element;
            parent_kind = parent->kind;
            parent_row = parent->row;
        }
        const auto depth = static_cast<std::size_t>(context_->nodeNr - 1);
        if (open_.size() <= depth)
            open_.resize(depth + 1);
        open_[depth] = classify(name, attributes, parent_kind, parent_row);
        found_element = true;
    }

    Open classify(const xmlChar *element, const xmlChar **attributes, Kind parent,
                  std::size_t parent_row) {
        Open open;
        const std::string_view name(reinterpret_cast<const char *>(element));
        if (name == "div") {
            if (const char *type = attribute(attributes, "class")) {
                if (std::strcmp(type, "layui-card-header") == 0)
                    open.kind = Kind::CardHeader;
                else if (std::strcmp(type, "layui-card-body layuiadmin-card-list") == 0)
                    open.kind = Kind::CardBody;
            }
        } else if (name == "span") {
            if (parent == Kind::CardHeader)
                open.kind = Kind::StatusSpan;
        } else if (name == "p") {
            if (parent == Kind::CardBody) {
                open.kind = Kind::NumberParagraph;
                add(lists.numbers, attribute(attributes, "id"));
            }
        } else if (name == "a") {
            if (parent == Kind::NumberParagraph)
                add(lists.links, attribute(attributes, "href"));
        } else if (name == "img") {
            if (attribute_is(attributes, "class", "guoqi"))
                add(lists.countries, attribute(attributes, "title"));
        } else if (name == "table") {
            if (attribute_is(attributes, "class", "layui-table"))
                open.kind = Kind::MessageTable;
        } else if (name == "tbody") {
            if (parent == Kind::MessageTable) {
                open.kind = Kind::MessageBody;
                lists.message_table = true;
            }
        } else if (name == "tr") {
            if (parent == Kind::MessageBody && lists.message_rows.size() < keep_rows_) {
                open.kind = Kind::MessageRow;
                open.row = lists.message_rows.size();
                lists.message_rows.emplace_back().reserve(cells_read);
            }
        } else if (name == "td") {
            std::vector<std::string> *cells =
                parent == Kind::MessageRow ? &lists.message_rows[parent_row] : nullptr;
            if (cells && cells->size() < cells_read) {
                open.kind = Kind::MessageCell;
                open.row = parent_row;
                open.cell = cells->size();
                cells->emplace_back();
            }
        }
        return open;
    }

    void add(std::vector<std::string> &list, const char *value) {
        if (value && list.size() < keep_entries_)
            list.emplace_back(value, std::min(std::strlen(value), keep_bytes_));
    }

    void end_element() {
        guard_.tick();
        nodePop(context_);
        end_run();
    }

    void other_node() {
        guard_.tick();
        if (Open *open = current())
            open->last = Last::Other;
        end_run();
    }

    void text(const xmlChar *text, int length, Last kind) {
        guard_.tick();
        Open *open = current();
        if (!open)
            return;
        const auto bytes = static_cast<std::size_t>(length);
        if (open->last != kind) {
            open->last = kind;
            start_run(*open);
        }
        if (view_ != none) {
            if (extend(views_[view_], reinterpret_cast<const char *>(text), bytes))
                return;
            materialize(*open);
        }
        if (!run_ || run_->size() >= run_limit_)
            return;
        const std::size_t taken = std::min(bytes, run_limit_ - run_->size());
        if (run_->capacity() - run_->size() < taken)
            grow(*run_, taken);
        run_->append(reinterpret_cast<const char *>(text), taken);
    }

    // Room for `more` bytes in `run`: at least what the text before the parser's next '<' will
    // add to it (no reference expands beyond its own length), else twice its capacity, or at
    // once all that the rest of the page can add where the next doubling would pass that. A
    // page's one long text is so allocated once at its length, never beside a copy of half of
    // it. Allocated exactly, as std::string::reserve would round it up to twice the capacity.
    void grow(std::string &run, std::size_t more) const {
        const xmlParserInput *input = context_->input;
        const std::size_t left = input && input->end >= input->cur
                                     ? static_cast<std::size_t>(input->end - input->cur)
                                     : 0;
        const void *tag = left > 0 ? std::memchr(input->cur, '<', left) : nullptr;
        const std::size_t text_ahead =
            tag ? static_cast<std::size_t>(static_cast<const xmlChar *>(tag) - input->cur) : left;
        const std::size_t needed = run.size() + more;
        std::size_t room = std::max({2 * run.capacity(), needed, needed + text_ahead});
        if (needed + left <= 2 * room)
            room = needed + left;
        room = std::max(needed, std::min(room, run_limit_));
        std::string bigger;
        bigger.reserve(room);
        bigger.append(run);
        run.swap(bigger);
    }

    // Where a new text node of `open` goes.
    void start_run(Open &open) {
        run_ = nullptr;
        if (open.kind == Kind::StatusSpan) {
            if (lists.statuses.size() < keep_entries_) {
                run_ = &lists.statuses.emplace_back();
                run_limit_ = keep_bytes_;
            }
        } else if (open.kind == Kind::MessageCell) {
            if (open.cell == 1)
                ++lists.contents;
            else if (open.cell == 2)
                ++lists.times;
            if (!open.has_text) {
                open.has_text = true;
                open.view = views_.size();
                views_.push_back({open.row, open.cell});
                view_ = open.view;
                return;
            }
            // Text nodes joined: no longer one stretch of the page.
            materialize(open);
            *run_ += '\n';
        }
    }

    void end_run() {
        run_ = nullptr;
        view_ = none;
    }

    // Whether the piece `text` goes on `view` in the page's own bytes: the first piece where the
    // parser has just read it, which is up to a character behind its place in the input, and
    // each next one right after the last. Any piece compares equal before it is taken, so that
    // a view always holds what the parser gave, wherever a piece came from.
    bool extend(View &view, const char *text, std::size_t bytes) const {
        const std::size_t size = page_.size();
        if (view.begin == none) {
            const xmlParserInput *input = context_->input;
            if (!input || input->base != reinterpret_cast<const xmlChar *>(page_.data()) ||
                input->cur < input->base)
                return false;
            const auto at = static_cast<std::size_t>(input->cur - input->base);
            for (std::size_t end = at; end <= at + 4 && end <= size; ++end)
                if (end >= bytes && page_.compare(end - bytes, bytes, text, bytes) == 0) {
                    view.begin = end - bytes;
                    view.end = end;
                    return true;
                }
            return false;
        }
        if (size - view.end < bytes || page_.compare(view.end, bytes, text, bytes) != 0)
            return false;
        view.end += bytes;
        return true;
    }

    // The cell's text copied out of its view, to be added to from here.
    void materialize(Open &open) {
        std::string &cell = lists.message_rows[open.row][open.cell];
        if (open.view != none) {
            View &view = views_[open.view];
            if (view.begin != none)
                cell.assign(page_, view.begin, view.end - view.begin);
            view.begin = view.end = none;
            open.view = none;
        }
        view_ = none;
        run_ = &cell;
        run_limit_ = SIZE_MAX;
    }

    htmlParserCtxt *context_;
    const std::string &page_;
    ParseGuard guard_;
    const std::size_t keep_entries_;
    const std::size_t keep_bytes_;
    const std::size_t keep_rows_;
    // What the context's node stack holds for each open element. The parser asks it only for a
    // last child, when it weighs blank text, and nothing that the lists hold depends on the answer.
    xmlNode placeholder_{};
    std::vector<Open> open_;
    // The text node being read, if it belongs to a list.
    std::string *run_ = nullptr;
    std::size_t run_limit_ = 0;
    std::vector<View> views_;
    std::size_t view_ = none; // the text node being read, if it is still a view
};

// `owned`, when given, is the page's text, which the reading may take.
PageLists read(const PageText &page, const ReadLimits &limits, std::string *owned) {
    std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
    if (!context || !context->sax)
        throw Error("out of memory for an HTML parser");
    *context->sax = Reader::handler();
    Reader reader(context.get(), page.text, limits);
    // No handler makes a document. The same feeding and options as the tree's parse.
    parse_html(context.get(), page.text);
    reader.guard().check_end(reader.found_element);
    reader.finish(owned);
    return std::move(reader.lists);
}

} // namespace

PageLists read_page(const PageText &page, const ReadLimits &limits) {
    return read(page, limits, nullptr);
}

PageLists read_page(PageText &&page, const ReadLimits &limits) {
    return read(page, limits, &page.text);
}

} // namespace site
