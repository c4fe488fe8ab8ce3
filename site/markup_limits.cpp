#include "markup_limits.h"

#include "ascii.h"
#include "error.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace site {
namespace {

// libxml2 reads at most this many characters as one HTML name; the rest starts another name.
constexpr unsigned html_name_length = 100;

// The characters of libxml2's HTML names.
bool is_html_name_start(char c) {
    return ascii::is_alpha(c) || c == '_' || c == ':' || c == '.';
}
constexpr std::array<bool, 256> html_name_chars = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c)
        chars[static_cast<std::size_t>(c)] =
            ascii::is_alnum(static_cast<char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
    return chars;
}();
bool is_html_name_char(char c) {
    return html_name_chars[static_cast<unsigned char>(c)];
}
// libxml2's blanks inside a tag; a form feed is none.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where libxml2's start-tag loop (htmlParseStartTag, htmlParseAttribute, htmlParseAttValue) is
// in a tag.
enum class State : unsigned char {
    ElementName,
    AttributeName,
    BeforeAttribute,
    AfterAttributeName,
    BeforeValue,
    DoubleQuoted,
    SingleQuoted,
    Unquoted,
    Bogus,
};

// One tag being read from a '<' on. Two that reach the same state at the same place read the
// rest alike, so they are merged, keeping the larger count: there are never more than a few.
struct Tag {
    State state;
    unsigned name_length;
    std::size_t attributes;
};

class Counter {
public:
    explicit Counter(std::string_view html)
        : html_(html), next_open_(find('<', 0)), next_reference_(find('&', 0)) {}

    // Follows libxml2's reading of a document (htmlParseDocument) and its content loop
    // (htmlParseContentInternal) over the page.
    MarkupCounts run() {
        std::size_t i = prolog();
        while (!over_limit_) {
            i = next_markup(i);
            if (i == html_.size())
                break;
            count_token();
            i = html_[i] == '&' ? i + 1 : markup(i);
        }
        return counts_;
    }

private:
    void count_token() {
        if (++counts_.tokens > max_tokens)
            over_limit_ = true;
    }

    static bool is_markup(char c) { return c == '<' || c == '&'; }

    char at(std::size_t i) const { return i < html_.size() ? html_[i] : '\0'; }

    bool starts_with(std::size_t i, std::string_view text) const {
        return html_.substr(i, text.size()) == text;
    }

    // The first `c` from `i` on, before `end`; else `end`.
    std::size_t find(char c, std::size_t i, std::size_t end = std::string_view::npos) const {
        end = std::min(end, html_.size());
        if (i >= end)
            return end;
        const void *found = std::memchr(html_.data() + i, c, end - i);
        return found ? static_cast<std::size_t>(static_cast<const char *>(found) - html_.data())
                     : end;
    }

    // Just after the first `c` from `i` on, else the end.
    std::size_t past(char c, std::size_t i) const {
        const std::size_t found = find(c, i);
        return found == html_.size() ? found : found + 1;
    }

    // The first '<' or '&' from `i` on, else the end.
    std::size_t next_markup(std::size_t i) {
        if (next_open_ < i)
            next_open_ = find('<', i);
        if (next_reference_ < i)
            next_reference_ = find('&', i);
        return std::min(next_open_, next_reference_);
    }

    // The end of the HTML name that starts at `i`, as libxml2 reads it: at most 100 characters.
    std::size_t html_name_end(std::size_t i) const {
        const std::size_t stop = std::min(html_.size(), i + html_name_length);
        while (i < stop && is_html_name_char(html_[i]))
            ++i;
        return i;
    }

    // The end of the ASCII name that libxml2's htmlParseName reads from `i`; none (`i` itself)
    // when it reads none; npos when a non-ASCII character takes it to its slower path, which
    // reads names of Unicode letters.
    std::size_t xml_name_end(std::size_t i) const {
        const char first = at(i);
        if (static_cast<unsigned char>(first) >= 0x80)
            return std::string_view::npos;
        if (!ascii::is_alpha(first) && first != '_' && first != ':')
            return i;
        std::size_t end = i + 1;
        while (end < html_.size() && is_html_name_char(html_[end]))
            ++end;
        if (end == html_.size())
            return i;
        return static_cast<unsigned char>(html_[end]) >= 0x80 ? std::string_view::npos : end;
    }

    bool is_doctype(std::size_t i) const {
        return starts_with(i, "<!") &&
               ascii::equals_ignoring_case(html_.substr(i + 2, 7), "doctype");
    }

    // Before the content: blanks, comments and instructions, a doctype, and more of them.
    std::size_t prolog() {
        std::size_t i = comments_and_instructions(skip_blanks(0));
        if (is_doctype(i)) {
            count_token();
            i = comments_and_instructions(skip_blanks(doctype(i)));
        }
        return i;
    }

    std::size_t comments_and_instructions(std::size_t i) {
        while (i < html_.size() && (starts_with(i, "<!--") || starts_with(i, "<?"))) {
            count_token();
            i = skip_blanks(html_[i + 1] == '!' ? comment(i) : instruction(i));
        }
        return i;
    }

    // What libxml2 does at a '<' in content; returns where its content loop goes on.
    std::size_t markup(std::size_t i) {
        const char next = at(i + 1);
        if (next == '/')
            return is_html_name_start(at(i + 2)) ? past('>', i + 2) : i + 2;
        if (next == '!') {
            if (is_doctype(i)) {
                // After a doctype in the content, libxml2 takes an end tag or another doctype
                // for text.
                const std::size_t end = doctype(i);
                return starts_with(end, "</") || is_doctype(end) ? end + 1 : end;
            }
            if (starts_with(i + 2, "--"))
                return comment(i);
            return i + 1;
        }
        if (next == '?')
            return instruction(i);
        if (ascii::is_alpha(next))
            return element(i);
        return i + 1;
    }

    // A comment ends at the first "-->" or "--!>" after its "<!--", or else with the page.
    std::size_t comment(std::size_t i) {
        const std::size_t from = std::min(i + 4, html_.size());
        // Each end is looked for again only once passed, so that a page of comments is read in
        // linear time.
        if (next_comment_end_ < from)
            next_comment_end_ = html_.find("-->", from);
        if (next_bang_end_ < from)
            next_bang_end_ = html_.find("--!>", from);
        if (next_comment_end_ == std::string_view::npos && next_bang_end_ == std::string_view::npos)
            return html_.size();
        return next_comment_end_ < next_bang_end_ ? next_comment_end_ + 3 : next_bang_end_ + 4;
    }

    // A processing instruction (htmlParsePI): "<?", a name, and everything up to a '>'.
    std::size_t instruction(std::size_t i) {
        const std::size_t end = xml_name_end(i + 2);
        if (end == std::string_view::npos)
            return fallback(i);
        return end == i + 2 ? end : past('>', end);
    }

    // A doctype (htmlParseDocTypeDecl): a name, an external identifier whose quoted literals may
    // hold '>', then anything up to a '>'.
    std::size_t doctype(std::size_t i) {
        std::size_t j = skip_blanks(i + 9);
        const std::size_t name = xml_name_end(j);
        if (name == std::string_view::npos)
            return fallback(i);
        j = skip_blanks(name);
        const std::string_view keyword = html_.substr(j, 6);
        if (ascii::equals_ignoring_case(keyword, "system")) {
            j = literal(skip_blanks(j + 6));
        } else if (ascii::equals_ignoring_case(keyword, "public")) {
            j = literal(skip_blanks(j + 6));
            j = skip_blanks(j);
            j = literal(j);
        }
        j = skip_blanks(j);
        return at(j) == '>' ? j + 1 : past('>', j);
    }

    std::size_t skip_blanks(std::size_t i) const {
        while (i < html_.size() && is_blank(html_[i]))
            ++i;
        return i;
    }

    // Past the quoted literal at `i`, if one starts there.
    std::size_t literal(std::size_t i) const {
        const char quote = at(i);
        return quote == '"' || quote == '\'' ? past(quote, i + 1) : i;
    }

    // A start tag at `i`, and the text of a script or style element that it opens.
    std::size_t element(std::size_t i) {
        const std::size_t name_end = html_name_end(i + 1);
        const std::string_view name = html_.substr(i + 1, name_end - (i + 1));
        const std::size_t end = read_tag(i + 1);
        if (end == html_.size() || html_[end] == '/')
            return std::min(end + 2, html_.size());
        if (ascii::equals_ignoring_case(name, "script") ||
            ascii::equals_ignoring_case(name, "style"))
            return raw_text(end + 1, name);
        return end + 1;
    }

    // Reads the start tag whose name starts at `from` as libxml2's start-tag loop does
    // (htmlParseStartTag, htmlParseAttribute, htmlParseAttValue); returns where it ends: at its
    // '>', at the '/' of its "/>", or at the end of the page.
    std::size_t read_tag(std::size_t from) {
        Tag tag{State::ElementName, 0, 0};
        std::size_t i = from;
        while (i < html_.size() && !over_limit_) {
            if (tag.state == State::DoubleQuoted || tag.state == State::SingleQuoted) {
                const std::size_t quote = find(tag.state == State::DoubleQuoted ? '"' : '\'', i);
                for (std::size_t r = find('&', i, quote); r < quote; r = find('&', r + 1, quote))
                    count_token();
                i = quote;
                if (i == html_.size())
                    break;
            } else if (tag.state == State::ElementName || tag.state == State::AttributeName) {
                const std::size_t start = i;
                const std::size_t stop =
                    std::min(html_.size(), i + (html_name_length - tag.name_length));
                while (i < stop && is_html_name_char(html_[i]))
                    ++i;
                tag.name_length += static_cast<unsigned>(i - start);
                if (i == html_.size())
                    break;
            } else if (tag.state == State::Unquoted && html_[i] == '&') {
                count_token();
            }
            if (!step(tag, i))
                return i;
            ++i;
        }
        return html_.size();
    }

    // The content of a script or style element from `i`, which libxml2 reads as text up to "</"
    // and the element's name (htmlParseScript); returns where its content loop goes on.
    std::size_t raw_text(std::size_t i, std::string_view name) {
        while (i < html_.size()) {
            // Where the loop comes back to the element, an end tag is read whatever its name.
            if (starts_with(i, "</")) {
                if (!is_html_name_start(at(i + 2))) {
                    i += 2;
                    continue;
                }
                const std::size_t end = html_name_end(i + 2);
                // Another name ends the element only if an element open around it has that name.
                if (!ascii::equals_ignoring_case(html_.substr(i + 2, end - (i + 2)), name))
                    return fallback(i);
                count_token();
                return past('>', end);
            }
            // A start tag may close the element first: <noscript> a script, <body> a style.
            if (at(i) == '<' &&
                (ascii::is_alpha(at(i + 1)) || at(i + 1) == '_' || at(i + 1) == ':')) {
                std::size_t end = i + 1;
                while (end < html_.size() && end - (i + 1) < html_name_length &&
                       is_html_name_char(html_[end]) && html_[end] != '.')
                    ++end;
                const std::string_view next = html_.substr(i + 1, end - (i + 1));
                const bool closes = ascii::equals_ignoring_case(name, "script")
                                        ? ascii::equals_ignoring_case(next, "noscript")
                                        : ascii::equals_ignoring_case(next, "body") ||
                                              ascii::equals_ignoring_case(next, "frameset");
                if (closes)
                    return i;
            }
            i = end_of_raw_text(i + 1, name);
        }
        return html_.size();
    }

    // The first "</" followed by `name`, without case, from `i` on; else the end.
    std::size_t end_of_raw_text(std::size_t i, std::string_view name) const {
        for (i = find('<', i); i < html_.size(); i = find('<', i + 1))
            if (at(i + 1) == '/' &&
                ascii::equals_ignoring_case(html_.substr(i + 2, name.size()), name))
                return i;
        return html_.size();
    }

    // From `i` on, where libxml2's reading cannot be known without its stack of open elements,
    // counts every '<' that may start a tag as one, and every way of reading it.
    std::size_t fallback(std::size_t i) {
        while (i < html_.size() && !over_limit_) {
            if (tags_.empty()) {
                i = next_markup(i);
                if (i == html_.size())
                    break;
            } else if (tags_.size() == 1 && !is_markup(html_[i])) {
                // The common case: one tag being read, and nothing to merge until the next '<'.
                i = step_alone(i);
                continue;
            } else {
                step_tags(i);
            }
            if (html_[i] == '<') {
                count_token();
                if (is_html_name_start(at(i + 1)))
                    tags_.push_back({State::ElementName, 0, 0});
            } else if (html_[i] == '&') {
                count_token();
            }
            ++i;
        }
        return html_.size();
    }

    // Steps the only tag from `i` up to the next '<' or '&', or past its end; returns where it
    // stopped. A quoted value is passed over in one step.
    std::size_t step_alone(std::size_t i) {
        Tag &tag = tags_.front();
        const std::size_t end = next_markup(i);
        // A tag with a million attributes holds no '<': stop at the first one too many.
        while (i < end && !over_limit_) {
            if (tag.state == State::DoubleQuoted || tag.state == State::SingleQuoted) {
                const char quote = tag.state == State::DoubleQuoted ? '"' : '\'';
                const void *found = std::memchr(html_.data() + i, quote, end - i);
                if (!found)
                    return end;
                i = static_cast<std::size_t>(static_cast<const char *>(found) - html_.data());
            } else if (tag.state == State::ElementName || tag.state == State::AttributeName) {
                const std::size_t start = i;
                const std::size_t stop = std::min(end, i + (html_name_length - tag.name_length));
                while (i < stop && is_html_name_char(html_[i]))
                    ++i;
                tag.name_length += static_cast<unsigned>(i - start);
                if (i == end)
                    return end;
            }
            if (!step(tag, i)) {
                tags_.clear();
                return i + 1;
            }
            ++i;
        }
        return i;
    }

    void step_tags(std::size_t i) {
        std::vector<Tag> &next = stepped_;
        next.clear();
        for (Tag tag : tags_) {
            if (!step(tag, i))
                continue;
            bool merged = false;
            for (Tag &other : next) {
                if (other.state == tag.state && other.name_length == tag.name_length) {
                    other.attributes = std::max(other.attributes, tag.attributes);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                next.push_back(tag);
        }
        tags_.swap(next);
    }

    // Reads the character at `i` into `tag`; false when the tag ends there. Inlined into the
    // loops that call it for every character of a tag, where a call would cost as much again.
    [[gnu::always_inline]] bool step(Tag &tag, std::size_t i) {
        const char c = html_[i];
        while (true) {
            switch (tag.state) {
            case State::ElementName:
            case State::AttributeName:
                if (is_html_name_char(c) && tag.name_length < html_name_length) {
                    ++tag.name_length;
                    return true;
                }
                tag.state = tag.state == State::ElementName ? State::BeforeAttribute
                                                            : State::AfterAttributeName;
                tag.name_length = 0;
                continue;
            case State::BeforeAttribute:
                if (is_blank(c))
                    return true;
                if (c == '>' || (c == '/' && at(i + 1) == '>'))
                    return false;
                if (is_html_name_start(c)) {
                    tag.state = State::AttributeName;
                    tag.name_length = 1;
                    ++tag.attributes;
                    count_token();
                    if (tag.attributes > counts_.most_attributes) {
                        counts_.most_attributes = tag.attributes;
                        over_limit_ = over_limit_ || tag.attributes > max_attributes_per_tag;
                    }
                    return true;
                }
                tag.state = State::Bogus;
                continue;
            case State::AfterAttributeName:
                if (is_blank(c))
                    return true;
                if (c == '=') {
                    tag.state = State::BeforeValue;
                    return true;
                }
                tag.state = State::BeforeAttribute;
                continue;
            case State::BeforeValue:
                if (is_blank(c))
                    return true;
                if (c == '"' || c == '\'') {
                    tag.state = c == '"' ? State::DoubleQuoted : State::SingleQuoted;
                    return true;
                }
                tag.state = State::Unquoted;
                continue;
            case State::DoubleQuoted:
            case State::SingleQuoted:
                if (c == (tag.state == State::DoubleQuoted ? '"' : '\''))
                    tag.state = State::BeforeAttribute;
                return true;
            case State::Unquoted:
                if (!is_blank(c) && c != '>')
                    return true;
                tag.state = State::BeforeAttribute;
                continue;
            case State::Bogus:
                if (!is_blank(c) && c != '>' && (c != '/' || at(i + 1) != '>'))
                    return true;
                tag.state = State::BeforeAttribute;
                continue;
            }
        }
    }

    std::string_view html_;
    std::vector<Tag> tags_;
    std::vector<Tag> stepped_;
    std::size_t next_open_;
    std::size_t next_reference_;
    std::size_t next_comment_end_ = 0;
    std::size_t next_bang_end_ = 0;
    MarkupCounts counts_;
    bool over_limit_ = false;
};

} // namespace

MarkupCounts count_markup(std::string_view html) {
    return Counter(html).run();
}

void check_markup_limits(std::string_view html) {
    const MarkupCounts counts = count_markup(html);
    if (counts.most_attributes > max_attributes_per_tag)
        throw Error("a tag holds more than " + std::to_string(max_attributes_per_tag) +
                    " attributes");
    if (counts.tokens > max_tokens)
        throw Error("the page holds more than " + std::to_string(max_tokens) +
                    " tags, attributes and references");
}

} // namespace site
