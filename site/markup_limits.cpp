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

    MarkupCounts run() {
        std::size_t i = 0;
        while (i < html_.size() && !over_limit()) {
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
        return counts_;
    }

private:
    bool over_limit() const { return over_limit_; }

    void count_token() {
        if (++counts_.tokens > max_tokens)
            over_limit_ = true;
    }

    static bool is_markup(char c) { return c == '<' || c == '&'; }

    // The first `c` from `i` on, else the end.
    std::size_t find(char c, std::size_t i) const {
        const void *found = std::memchr(html_.data() + i, c, html_.size() - i);
        return found ? static_cast<std::size_t>(static_cast<const char *>(found) - html_.data())
                     : html_.size();
    }

    // The first '<' or '&' from `i` on, else the end.
    std::size_t next_markup(std::size_t i) {
        if (next_open_ < i)
            next_open_ = find('<', i);
        if (next_reference_ < i)
            next_reference_ = find('&', i);
        return std::min(next_open_, next_reference_);
    }

    // Steps the only tag from `i` up to the next '<' or '&', or past its end; returns where it
    // stopped. A quoted value is passed over in one step.
    std::size_t step_alone(std::size_t i) {
        Tag &tag = tags_.front();
        const std::size_t end = next_markup(i);
        // A tag with a million attributes holds no '<': stop at the first one too many.
        while (i < end && !over_limit()) {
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

    char at(std::size_t i) const { return i < html_.size() ? html_[i] : '\0'; }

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
