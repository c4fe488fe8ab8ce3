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

// The characters of libxml2's HTML names, which it folds to lower case.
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
// A superset of the characters of libxml2's XML names (entity and instruction names), which
// may hold any non-ASCII letter.
bool is_xml_name_char(char c) {
    return is_html_name_char(c) || static_cast<unsigned char>(c) >= 0x80;
}
// libxml2's blanks inside a tag; a form feed is none.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The distinct names met, as views into the page, in an open-addressing table. HTML names
// compare without case, as libxml2 folds them; an HTML and an XML name never match, which can
// only count one name twice. Most names are short: their first eight bytes, with the length,
// make a key that is compared without touching the page.
class NameSet {
public:
    std::size_t size() const { return size_; }

    // `readable` says that eight bytes may be read from the start of `name`.
    void insert(std::string_view name, bool html, bool readable) {
        const std::uint64_t key = key_of(name, html, readable);
        // Most names on a page are a few short ones again and again: those are found in a small
        // cache of the short names met, without hashing.
        const auto shape = static_cast<unsigned>(name.size() | (html ? 0x100u : 0u));
        Recent &recent = recent_[(key * 0x9E3779B97F4A7C15u) >> 58];
        const bool short_name = name.size() <= 8;
        if (short_name && recent.key == key && recent.shape == shape)
            return;
        if (short_name)
            recent = {key, shape};
        const std::uint64_t hash = hash_of(name, key);
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = slots_[at];
            if (slot.name.empty()) {
                slot = {name, hash, key, html};
                ++size_;
                return;
            }
            if (slot.key == key && slot.hash == hash && slot.html == html &&
                slot.name.size() == name.size() &&
                (name.size() <= 8 ||
                 (html ? ascii::equals_ignoring_case(slot.name, name) : slot.name == name)))
                return;
        }
    }

private:
    struct Slot {
        std::string_view name;
        std::uint64_t hash = 0;
        std::uint64_t key = 0;
        bool html = false;
    };

    // The first eight bytes; for an HTML name, whose characters are letters, digits and
    // ":-_.", setting bit 5 folds case and keeps other characters apart.
    static std::uint64_t key_of(std::string_view name, bool html, bool readable) {
        const std::size_t length = std::min<std::size_t>(name.size(), 8);
        std::uint64_t key = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (readable) {
            std::memcpy(&key, name.data(), 8); // one load; the bytes past the name are masked off
            if (length < 8)
                key &= (std::uint64_t{1} << (8 * length)) - 1;
        } else
#endif
        {
            static_cast<void>(readable);
            for (std::size_t i = 0; i < length; ++i)
                key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
        }
        // Bit 5 set on each byte of the name folds an HTML name's case.
        const std::uint64_t fold = html ? 0x2020202020202020u >> (8 * (8 - length)) : 0;
        return key | fold;
    }

    static std::uint64_t hash_of(std::string_view name, std::uint64_t key) {
        std::uint64_t hash = (key ^ name.size()) * 0x9E3779B97F4A7C15u;
        for (std::size_t i = 8; i < name.size(); ++i) // FNV-1a over the rest, without case
            hash = (hash ^ static_cast<unsigned char>(ascii::to_lower(name[i]))) * 0x100000001b3u;
        return hash ^ (hash >> 32);
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot &slot : old) {
            if (slot.name.empty())
                continue;
            std::size_t at = slot.hash & mask;
            while (!slots_[at].name.empty())
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    struct Recent {
        std::uint64_t key = 0;
        unsigned shape = 0;
    };

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::array<Recent, 64> recent_{};
};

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
    std::size_t name_start;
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
                opening(i);
            } else if (html_[i] == '&') {
                count_token();
                add_name(xml_name_at(i + 1), false);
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

    std::string_view xml_name_at(std::size_t i) const {
        std::size_t end = i;
        while (end < html_.size() && is_xml_name_char(html_[end]))
            ++end;
        return html_.substr(i, end - i);
    }

    void add_name(std::string_view name, bool html_name) {
        if (name.empty())
            return;
        names_.insert(name, html_name, name.data() + 8 <= html_.data() + html_.size());
        counts_.distinct_names = names_.size();
        over_limit_ = over_limit_ || counts_.distinct_names > max_distinct_names;
    }

    // What follows a '<' at `i`: a start tag, an end tag, an instruction or a doctype.
    void opening(std::size_t i) {
        const char next = at(i + 1);
        if (is_html_name_start(next)) {
            tags_.push_back({State::ElementName, 0, i + 1, 0});
        } else if (next == '/') {
            std::size_t end = i + 2;
            while (end < html_.size() && end - (i + 2) < html_name_length &&
                   is_html_name_char(html_[end]))
                ++end;
            add_name(html_.substr(i + 2, end - (i + 2)), true);
        } else if (next == '?') {
            add_name(xml_name_at(i + 2), false);
        } else if (next == '!' && ascii::equals_ignoring_case(html_.substr(i + 2, 7), "doctype")) {
            std::size_t name = i + 9;
            while (name < html_.size() && is_blank(html_[name]))
                ++name;
            add_name(xml_name_at(name), false);
        }
    }

    void step_tags(std::size_t i) {
        std::vector<Tag> &next = stepped_;
        next.clear();
        for (Tag tag : tags_) {
            if (!step(tag, i))
                continue;
            bool merged = false;
            for (Tag &other : next) {
                if (other.state == tag.state && other.name_length == tag.name_length &&
                    other.name_start == tag.name_start) {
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
                add_name(html_.substr(tag.name_start, tag.name_length), true);
                tag.state = tag.state == State::ElementName ? State::BeforeAttribute
                                                            : State::AfterAttributeName;
                tag.name_length = 0;
                tag.name_start = 0;
                continue;
            case State::BeforeAttribute:
                if (is_blank(c))
                    return true;
                if (c == '>' || (c == '/' && at(i + 1) == '>'))
                    return false;
                if (is_html_name_start(c)) {
                    tag.state = State::AttributeName;
                    tag.name_length = 1;
                    tag.name_start = i;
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
    NameSet names_;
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
    if (counts.distinct_names > max_distinct_names)
        throw Error("the page holds more than " + std::to_string(max_distinct_names) +
                    " distinct names");
}

} // namespace site
