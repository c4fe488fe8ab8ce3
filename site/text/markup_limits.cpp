#include "site/text/markup_limits.h"

#include "site/base/error.h"
#include "site/text/ascii.h"
#include "site/text/text_checks.h"
#include "site/text/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace site {
namespace {

#if defined(__x86_64__)
// AVX2, and the carry-less multiplication that the quick proof takes parities with.
const bool has_avx2 =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"));
#else
constexpr bool has_avx2 = false;
#endif

#if defined(__x86_64__)
// The SSE2 scan's byte tests on 32 bytes at a time.
namespace avx2 {
#define KELMORA_AVX2 [[gnu::target("avx2,pclmul"), gnu::always_inline]] inline
KELMORA_AVX2 std::uint64_t bits(__m256i m0, __m256i m1) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m0))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))} << 32;
}
// The bytes that the scan compares with, 32 of each, loaded from memory: built in registers,
// each would cost three instructions wherever a loop has no register left to keep it in.
constexpr unsigned char splat_bytes[] = {'<',  '>',  '&',  '"',  '\'', '=',  '\n', ' ',
                                         0xE0, 0xF0, 0xED, 0xC0, 0xEF, 0xBF, 0x0F, 0xFF};
struct SplatTable {
    alignas(32) unsigned char rows[sizeof splat_bytes][32];
};
constexpr SplatTable splat_table = [] {
    SplatTable table{};
    for (std::size_t row = 0; row < sizeof splat_bytes; ++row)
        for (unsigned char &byte : table.rows[row])
            byte = splat_bytes[row];
    return table;
}();
template <unsigned char Byte> KELMORA_AVX2 __m256i splat() {
    constexpr std::size_t row = [] {
        std::size_t at = 0;
        while (splat_bytes[at] != Byte)
            ++at;
        return at;
    }();
    // Hides the table from the compiler, which would otherwise build the bytes in registers;
    // the rows are then loaded from one address.
    const SplatTable *table = &splat_table;
    asm("" : "+r"(table));
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(table->rows[row]));
}
template <unsigned char Byte> KELMORA_AVX2 __m256i equal(__m256i c) {
    return _mm256_cmpeq_epi8(c, splat<Byte>());
}
KELMORA_AVX2 bool any(__m256i m0, __m256i m1) {
    const __m256i either = _mm256_or_si256(m0, m1);
    return !_mm256_testz_si256(either, either);
}
// Bytes as signed: a C0 control but a line feed, or a byte above 0x7F.
KELMORA_AVX2 __m256i other(__m256i c) {
    return _mm256_andnot_si256(equal<'\n'>(c), _mm256_cmpgt_epi8(splat<0x20>(), c));
}
// E1 to EC and EE to EF.
KELMORA_AVX2 __m256i lead(__m256i c) {
    return _mm256_andnot_si256(
        equal<0xED>(c),
        _mm256_and_si256(_mm256_cmpgt_epi8(c, splat<0xE0>()), _mm256_cmpgt_epi8(splat<0xF0>(), c)));
}
// 80 to BF.
KELMORA_AVX2 __m256i goes_on(__m256i c) {
    return _mm256_cmpgt_epi8(splat<0xC0>(), c);
}
// Bytes up to a space, as unsigned: blanks and controls.
KELMORA_AVX2 __m256i at_most_space(__m256i c) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(c, splat<' '>()), c);
}
// Each bit set where an odd number of the bits of `x` up to it are set.
KELMORA_AVX2 std::uint64_t prefix_parity(std::uint64_t x) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}
#undef KELMORA_AVX2
} // namespace avx2
#endif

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

// The characters of the names that libxml2 reads with htmlParseName (entity, instruction and
// doctype names), taking any non-ASCII character for a letter: more names than it reads, never
// fewer distinct ones.
bool is_xml_name_start(char c) {
    return ascii::is_alpha(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_xml_name_char(char c) {
    return is_html_name_char(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The distinct names met, as views into the page, in an open-addressing table. HTML names
// compare without case, as libxml2 folds them; an HTML and an XML name never match, which can
// only count one name twice. Most names are short: their first eight bytes, with the length,
// make a key that is compared without touching the page.
class NameSet {
public:
    std::size_t size() const { return size_; }

    // `readable` says that eight bytes may be read from the start of `name`.
    [[gnu::always_inline]] void insert(std::string_view name, bool html, bool readable) {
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
        insert_new(name, html, key);
    }

private:
    void insert_new(std::string_view name, bool html, std::uint64_t key) {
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

#ifdef __SSE2__
// The byte masks of the four sixteen-byte chunks of a 64-byte block, as the bits of one word.
std::uint64_t block_bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const auto part = [](__m128i m) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))};
    };
    return part(m0) | part(m1) << 16 | part(m2) << 32 | part(m3) << 48;
}
#endif

// Tags of up to 32 bytes that were read before, by their bytes. A start or end tag read from its
// own bytes alone, to its first '>', adds nothing to the counts when it repeats one read before:
// real pages repeat most of their tags, and most of those are short.
#if defined(__SSE2__) && defined(__x86_64__)
class ShortTags {
public:
    // Where the content loop goes on after the markup at the '<' at `i`, read by `reader`
    // unless it repeats a short tag read before.
    template <typename Reader> std::size_t markup(Reader &reader, std::size_t i) {
        const std::string_view html = reader.html();
        if (i + 32 > html.size())
            return reader.markup(i);
        const char *at = html.data() + i;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
        const __m128i close = _mm_set1_epi8('>');
        const unsigned closes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, close))) |
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, close))) << 16;
        if (closes == 0)
            return reader.markup(i);
        const unsigned length = static_cast<unsigned>(__builtin_ctz(closes)) + 1;
        // The tag's bytes, the bytes after it cleared.
        const __m128i tag_low = _mm_and_si128(
            low, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kept + 32 - length)));
        const __m128i tag_high = _mm_and_si128(
            high, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kept + 48 - length)));
        const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(tag_low));
        const auto second =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(tag_low, tag_low)));
        const std::uint64_t hash =
            (first * 0x9E3779B97F4A7C15u) ^ (second * 0xC2B2AE3D27D4EB4Fu) ^ length;
        // Two ways for each place, so that two tags met by turns do not push each other out.
        Slot *const pair =
            &slots_[((hash * 0x165667B19E3779F9u) >> (64 - slot_bits)) & ~std::size_t{1}];
        const auto holds = [&](const Slot &slot) {
            return slot.length == length &&
                   _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(slot.low, tag_low),
                                                   _mm_cmpeq_epi8(slot.high, tag_high))) == 0xFFFF;
        };
        if (holds(pair[0]) || holds(pair[1]))
            return i + length;
        bool repeatable = false;
        const std::size_t next = reader.markup(i, &repeatable);
        if (repeatable && next == i + length) {
            // Kept the second time it is met: a tag met once would only push out others.
            std::uint64_t &seen = seen_[(hash >> 20) & (seen_.size() - 1)];
            const std::uint64_t bit = std::uint64_t{1} << ((hash >> 14) & 63);
            if (seen & bit) {
                Slot &kept_in = pair[0].length == 0 || pair[1].length != 0 ? pair[0] : pair[1];
                if (&kept_in == &pair[0] && pair[0].length != 0)
                    pair[1] = pair[0]; // the older of the two goes
                kept_in = {tag_low, tag_high, length};
            }
            seen |= bit;
        }
        return next;
    }

private:
    struct Slot {
        __m128i low;
        __m128i high;
        unsigned length; // none: no tag is empty
    };
    static constexpr unsigned slot_bits = 8;
    // 32 bytes of ones, then 32 of zeros: a mask that keeps the first n bytes of 32 loads at
    // 32 - n and 48 - n.
    static constexpr char kept[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << slot_bits,
                                                 Slot{_mm_setzero_si128(), _mm_setzero_si128(), 0});
    std::array<std::uint64_t, 64> seen_{};
};
#else
class ShortTags {
public:
    template <typename Reader> std::size_t markup(Reader &reader, std::size_t i) {
        return reader.markup(i);
    }
};
#endif

// The 64 bytes of `html` from `base` on, copied to `padded` with spaces after them where the
// page ends sooner: spaces are no markup, of no name and clean.
[[gnu::always_inline]] inline const char *block_bytes(std::string_view html, std::size_t base,
                                                      char (&padded)[64]) {
    if (base + 64 <= html.size())
        return html.data() + base;
    std::memset(padded, ' ', 64);
    std::memcpy(padded, html.data() + base, html.size() - base);
    return padded;
}

// Checks that a page's bytes are clean (see count_clean_markup), a block of 64 bytes after
// another, given each block's bytes that may not be.
class ByteCheck {
public:
    static constexpr std::size_t block_size = 64;

    explicit ByteCheck(std::string_view html) : html_(html) {}

    // Whether the non-ASCII bytes of the block at `block` (`non_ascii`), from where checking
    // stands on, are all three-byte characters from U+1000 to U+CFFF or from U+E000 to U+FFFD:
    // CJK, its punctuation and full-width forms. `leads` marks the block's bytes E1 to EC and EE
    // to EF, `rest` 80 to BF, `efs` EF and `bfs` BF (of use only where there are `efs`). False
    // says nothing: the block is then checked character by character.
    bool common_characters(std::size_t block, std::uint64_t non_ascii, std::uint64_t leads,
                           std::uint64_t rest, std::uint64_t efs, std::uint64_t bfs) {
        if (utf8_end_ > block) {
            if (utf8_end_ - block >= block_size)
                return true;
            non_ascii &= ~std::uint64_t{0} << (utf8_end_ - block);
        }
        leads &= non_ascii;
        rest &= non_ascii;
        if ((leads | rest) != non_ascii || ((leads << 1) | (leads << 2)) != rest)
            return false;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        efs &= leads;
        if (efs != 0 && (((efs << 1) & bfs) != 0 || (efs >> 62) != 0))
            return false;
        if ((leads >> 62) != 0) {
            // The last character ends in the next block.
            const std::size_t at = block + 63 - static_cast<std::size_t>(__builtin_clzll(leads));
            if (at + 2 >= html_.size() ||
                (static_cast<unsigned char>(html_[at + 1]) & 0xC0) != 0x80 ||
                (static_cast<unsigned char>(html_[at + 2]) & 0xC0) != 0x80)
                return false;
            utf8_end_ = at + 3;
        }
        return true;
    }

#if defined(__x86_64__)
    // Whether the block at `block`, its bytes `c0` and `c1` and its '&' `references`, is clean.
    [[gnu::target("avx2,pclmul"), gnu::always_inline]] bool
    clean(std::size_t block, __m256i c0, __m256i c1, std::uint64_t references) {
        using namespace avx2;
        const __m256i o0 = other(c0), o1 = other(c1);
        std::uint64_t others = 0;
        if (any(o0, o1)) {
            others = bits(o0, o1);
            if (others == bits(c0, c1)) {
                const std::uint64_t efs = bits(equal<0xEF>(c0), equal<0xEF>(c1));
                if (common_characters(block, others, bits(lead(c0), lead(c1)),
                                      bits(goes_on(c0), goes_on(c1)), efs,
                                      efs == 0 ? 0 : bits(equal<0xBF>(c0), equal<0xBF>(c1))))
                    others = 0;
            }
        }
        return (others | references) == 0 || check(block, others, references);
    }
#endif

    // Whether the bytes of the block at `block` that `others` and `references` mark are clean.
    bool check(std::size_t block, std::uint64_t others, std::uint64_t references) {
        for (; references != 0; references &= references - 1)
            if (!clean_reference(block + static_cast<std::size_t>(__builtin_ctzll(references))))
                return false;
        // A character that began in the block before is checked.
        if (utf8_end_ > block)
            others &=
                utf8_end_ - block >= block_size ? 0 : ~std::uint64_t{0} << (utf8_end_ - block);
        while (others != 0) {
            const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(others));
            const char c = html_[at];
            if (static_cast<unsigned char>(c) < 0x80) {
                if (c != '\t' && c != '\n' && c != '\r')
                    return false;
                others &= others - 1;
                continue;
            }
            utf8_end_ = utf8_run(at);
            if (utf8_end_ == std::string_view::npos)
                return false;
            if (utf8_end_ - block >= block_size)
                break;
            others &= ~std::uint64_t{0} << (utf8_end_ - block);
        }
        return true;
    }

private:
    // Whether libxml2 may be given the '&' at `at` as it is: all but a numeric reference without
    // digits or to a character that XML cannot hold.
    bool clean_reference(std::size_t at) const {
        if (at + 1 >= html_.size() || html_[at + 1] != '#')
            return true;
        unsigned long value = 0;
        const std::size_t end = text_checks::character_reference(html_, at, value);
        return end != at && text_checks::is_xml_char(value);
    }

    // Past the run of non-ASCII characters at `at`; npos at one that is not well-formed UTF-8 or
    // is U+FFFE or U+FFFF.
    std::size_t utf8_run(std::size_t at) const {
        while (at < html_.size()) {
            const auto byte = static_cast<unsigned char>(html_[at]);
            if (byte < 0x80)
                break;
            if (byte >= 0xE1 && byte <= 0xEC && at + 2 < html_.size() &&
                (static_cast<unsigned char>(html_[at + 1]) & 0xC0) == 0x80 &&
                (static_cast<unsigned char>(html_[at + 2]) & 0xC0) == 0x80) {
                at += 3; // most of CJK: no surrogate or noncharacter among them
                continue;
            }
            const utf8::Decoded next = utf8::decode(html_.substr(at));
            if (!next.valid || next.code_point == 0xFFFE || next.code_point == 0xFFFF)
                return std::string_view::npos;
            at += next.length;
        }
        return at;
    }

    std::string_view html_;
    std::size_t utf8_end_ = 0; // where the last non-ASCII run checked ends
};

class Counter {
public:
    // `checking`: the pass also checks that `html` is clean (see count_clean_markup).
    Counter(std::string_view html, bool checking) : html_(html), checking_(checking) {
        if (!html_.empty())
            read_block(0);
    }

    bool clean() const { return clean_; }
    std::string_view html() const { return html_; }

    // What libxml2 does at a '<' in content; returns where its content loop goes on.
    // `repeatable`, when given, is set when that depends on the bytes from `i` to the first '>'
    // alone, the loop goes on after it, and the same bytes are likely to come again.
    std::size_t markup(std::size_t i, bool *repeatable = nullptr) {
        repeatable_ = false;
        short_tag_looked_up_ = repeatable != nullptr;
        const std::size_t next = read_markup(i);
        if (repeatable)
            *repeatable = repeatable_;
        return next;
    }

    // Follows libxml2's reading of a document (htmlParseDocument) and its content loop
    // (htmlParseContentInternal) over the page.
    MarkupCounts run() {
        std::size_t i = prolog();
        while (!over_limit_) {
            i = next_markup(i);
            if (i == html_.size())
                break;
            if (html_[i] == '&') {
                add_name(entity_name_at(i + 1), false);
                ++i;
            } else {
                i = short_tags_.markup(*this, i);
            }
        }
        // A page past a limit is checked to its end too, so that its counts are used only where
        // the text stays as it is.
        if (checking_ && clean_)
            read_to_end();
        return counts_;
    }

private:
    void add_name(std::string_view name, bool html_name) {
        if (name.empty())
            return;
        names_.insert(name, html_name, name.data() + 8 <= html_.data() + html_.size());
        counts_.distinct_names = names_.size();
        over_limit_ = over_limit_ || counts_.distinct_names > max_distinct_names;
    }

    // libxml2 looks an element's name up twice: first without any '.' and what follows it.
    void add_element_name(std::string_view name) {
        add_name(name, true);
        if (const std::size_t dot = name.find('.'); dot != std::string_view::npos)
            add_name(name.substr(0, dot), true);
    }

    // The name of the reference whose '&' is just before `i`.
    std::string_view entity_name_at(std::size_t i) const {
        if (!is_xml_name_start(at(i)))
            return {};
        std::size_t end = i + 1;
        while (end < html_.size() && is_xml_name_char(html_[end]))
            ++end;
        return html_.substr(i, end - i);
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

    // The page is read in blocks of 64 bytes, one after another, each once: where its '<' and
    // '&' stand, as bits, and, when checking, whether its bytes are clean. The counter moves
    // forward from one markup character to the next with a few bit operations; where it jumps
    // ahead (over a comment, a script, a long value), the blocks it jumps over are read all the
    // same, so that every byte is checked.
    static constexpr std::size_t block_size = ByteCheck::block_size;

    // The first '<' or '&' from `i` on, before `end`; else `end` (the page's end when a byte
    // that is not clean is met).
    [[gnu::always_inline]] std::size_t next_markup(std::size_t i,
                                                   std::size_t end = std::string_view::npos) {
        if (i - block_ < block_size) {
            const std::uint64_t bits = markup_bits_ & (~std::uint64_t{0} << (i - block_));
            if (bits != 0) {
                const std::size_t at = block_ + static_cast<std::size_t>(__builtin_ctzll(bits));
                return at < end ? at : std::min(end, html_.size());
            }
        }
        return next_markup_in_later_blocks(i, end);
    }

    [[gnu::noinline]] std::size_t next_markup_in_later_blocks(std::size_t i, std::size_t end) {
        end = std::min(end, html_.size());
        if (i >= end)
            return end;
        if (i < block_) {
            // Behind the blocks read: the bytes were checked, and are searched again.
            const std::size_t stop = std::min(end, block_);
            const std::size_t found = std::min(find('<', i, stop), find('&', i, stop));
            if (found < stop)
                return found;
            i = stop;
        }
        while (true) {
            if (i < block_ + block_size) {
                const std::uint64_t bits = markup_bits_ & (~std::uint64_t{0} << (i - block_));
                if (bits != 0)
                    return std::min(end, block_ + static_cast<std::size_t>(__builtin_ctzll(bits)));
            }
            if (block_ + block_size >= end)
                return end;
            if (!read_block(block_ + block_size))
                return html_.size();
            i = std::max(i, block_);
        }
    }

    // Reads every block not read yet.
    void read_to_end() {
        for (std::size_t at = block_ + block_size; at < html_.size() && clean_; at += block_size)
            read_block(at);
    }

    // Makes the block at `base` the current one; false when one of its bytes is not clean.
    [[gnu::noinline]] bool read_block(std::size_t base) {
        block_ = base;
        char padded[block_size];
        const char *bytes = block_bytes(html_, base, padded);
#if defined(__x86_64__)
        if (avx2_)
            return read_block_avx2(bytes);
#endif
        std::uint64_t markup = 0;     // '<' and '&'
        std::uint64_t references = 0; // '&', when checking
        std::uint64_t others = 0;     // when checking, C0 controls but line feeds, and non-ASCII
        block_masks(bytes, markup, references, others);
        markup_bits_ = markup;
        if ((others | references) != 0 && !check_block(others, references))
            return false;
        return true;
    }

    // The masks of the 64 bytes at `bytes` that read_block needs, with `others` left empty when
    // its bytes are all common characters.
    void block_masks(const char *bytes, std::uint64_t &markup, std::uint64_t &references,
                     std::uint64_t &others) {
#ifdef __SSE2__
        const auto load = [bytes](int part) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * part));
        };
        const __m128i c0 = load(0), c1 = load(1), c2 = load(2), c3 = load(3);
        const auto any = [](__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
            return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0;
        };
        const __m128i open = _mm_set1_epi8('<');
        const __m128i ampersand = _mm_set1_epi8('&');
        const __m128i r0 = _mm_cmpeq_epi8(c0, ampersand), r1 = _mm_cmpeq_epi8(c1, ampersand),
                      r2 = _mm_cmpeq_epi8(c2, ampersand), r3 = _mm_cmpeq_epi8(c3, ampersand);
        markup = block_bits(
            _mm_or_si128(_mm_cmpeq_epi8(c0, open), r0), _mm_or_si128(_mm_cmpeq_epi8(c1, open), r1),
            _mm_or_si128(_mm_cmpeq_epi8(c2, open), r2), _mm_or_si128(_mm_cmpeq_epi8(c3, open), r3));
        if (!checking_)
            return;
        if (any(r0, r1, r2, r3))
            references = block_bits(r0, r1, r2, r3);
        // Bytes above 0x7F are negative, and so below a space; line feeds, common and clean,
        // are left out at once.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i line_feed = _mm_set1_epi8('\n');
        const auto other = [space, line_feed](__m128i chunk) {
            return _mm_andnot_si128(_mm_cmpeq_epi8(chunk, line_feed), _mm_cmplt_epi8(chunk, space));
        };
        const __m128i o0 = other(c0), o1 = other(c1), o2 = other(c2), o3 = other(c3);
        if (!any(o0, o1, o2, o3))
            return;
        others = block_bits(o0, o1, o2, o3);
        if (others != block_bits(c0, c1, c2, c3))
            return;
        // Most non-ASCII text is Chinese, checked here a block at a time. Bytes as signed: E1 to
        // EC and EE to EF lead, 80 to BF go on.
        const auto lead = [](__m128i c) {
            return _mm_andnot_si128(
                _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(0xED))),
                _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(0xE0))),
                              _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(0xF0)))));
        };
        const auto goes_on = [](__m128i c) {
            return _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(0xC0)));
        };
        const auto equal = [](__m128i c, unsigned char byte) {
            return _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(byte)));
        };
        const std::uint64_t efs =
            block_bits(equal(c0, 0xEF), equal(c1, 0xEF), equal(c2, 0xEF), equal(c3, 0xEF));
        if (bytes_.common_characters(
                block_, others, block_bits(lead(c0), lead(c1), lead(c2), lead(c3)),
                block_bits(goes_on(c0), goes_on(c1), goes_on(c2), goes_on(c3)), efs,
                efs == 0 ? 0
                         : block_bits(equal(c0, 0xBF), equal(c1, 0xBF), equal(c2, 0xBF),
                                      equal(c3, 0xBF))))
            others = 0;
#else
        for (unsigned k = 0; k < block_size; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[k]);
            markup |= std::uint64_t{byte == '<' || byte == '&'} << k;
            references |= std::uint64_t{byte == '&'} << k;
            others |= std::uint64_t{(byte < 0x20 && byte != '\n') || byte >= 0x80} << k;
        }
        if (!checking_)
            references = others = 0;
#endif
    }

#if defined(__x86_64__)
    // What read_block does with the 64 bytes at `bytes`, on 32-byte registers, on processors that
    // have them.
    [[gnu::target("avx2,pclmul")]] bool read_block_avx2(const char *bytes) {
        using namespace avx2;
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32));
        const __m256i r0 = equal<'&'>(c0), r1 = equal<'&'>(c1);
        markup_bits_ =
            bits(_mm256_or_si256(equal<'<'>(c0), r0), _mm256_or_si256(equal<'<'>(c1), r1));
        return !checking_ || bytes_.clean(block_, c0, c1, any(r0, r1) ? bits(r0, r1) : 0) ||
               unclean();
    }
#endif

    bool check_block(std::uint64_t others, std::uint64_t references) {
        return bytes_.check(block_, others, references) || unclean();
    }

    bool unclean() {
        clean_ = false;
        over_limit_ = true;
        return false;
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
        // libxml2 passes over a byte-order mark at the start of the text that it is given (one
        // that a page held after its own), and over another after it where four bytes or more
        // follow, when it looks there for a charset's signature.
        constexpr std::string_view mark = "\xEF\xBB\xBF";
        std::size_t start = 0;
        if (starts_with(0, mark))
            start = html_.size() >= 7 && starts_with(3, mark) ? 6 : 3;
        std::size_t i = comments_and_instructions(skip_blanks(start));
        if (is_doctype(i))
            i = comments_and_instructions(skip_blanks(doctype(i)));
        return i;
    }

    std::size_t comments_and_instructions(std::size_t i) {
        while (i < html_.size() && (starts_with(i, "<!--") || starts_with(i, "<?")))
            i = skip_blanks(html_[i + 1] == '!' ? comment(i) : instruction(i));
        return i;
    }

    std::size_t read_markup(std::size_t i) {
        const char next = at(i + 1);
        if (next == '/') {
            if (!is_html_name_start(at(i + 2)))
                return i + 2;
            const std::size_t end = html_name_end(i + 2);
            add_name(html_.substr(i + 2, end - (i + 2)), true);
            repeatable_ = true; // an end tag ends at its first '>', and most are met again
            if (at(end) != '>')
                return past('>', end);
            return end + 1;
        }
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
        // No element, but libxml2 has looked its name up.
        if (next == '_' || next == ':')
            add_name(html_.substr(i + 1, start_name_end(i + 1) - (i + 1)), true);
        return i + 1;
    }

    // The end of the name that libxml2 looks up at a '<' before it reads the tag
    // (htmlParseHTMLName_nonInvasive): HTML name characters but '.'.
    std::size_t start_name_end(std::size_t i) const {
        const std::size_t stop = std::min(html_.size(), i + html_name_length);
        while (i < stop && is_html_name_char(html_[i]) && html_[i] != '.')
            ++i;
        return i;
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
        add_name(html_.substr(i + 2, end - (i + 2)), false);
        return end == i + 2 ? end : past('>', end);
    }

    // A doctype (htmlParseDocTypeDecl): a name, an external identifier whose quoted literals may
    // hold '>', then anything up to a '>'.
    std::size_t doctype(std::size_t i) {
        std::size_t j = skip_blanks(i + 9);
        const std::size_t name = xml_name_end(j);
        if (name == std::string_view::npos)
            return fallback(i);
        add_name(html_.substr(j, name - j), false);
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
        // A tag is read from its own bytes alone: one that repeats, to its first '>', the bytes
        // of one read before that ended there adds nothing to the counts. Real pages repeat
        // most of their tags; the short ones were looked up among the short ones already.
        Remembered *remembered = nullptr;
        std::size_t close = 0;
        std::size_t length = 0;
        if (!short_tag_looked_up_) {
            close = find_near('>', i + 1);
            length = close - i + 1;
            if (close < html_.size() && length <= longest_remembered) {
                remembered = &remembered_[remembered_slot(i, close, length)];
                if (remembered->length == length && same_bytes(remembered->at, i, length)) {
                    repeatable_ = true;
                    return close + 1;
                }
            }
        }
        std::string_view name;
        std::size_t end = plain_tag(i, name);
        if (end == std::string_view::npos)
            end = read_tag(i + 1, name);
        if (end == html_.size() || html_[end] == '/')
            return std::min(end + 2, html_.size());
        if (ascii::equals_ignoring_case(name, "script") ||
            ascii::equals_ignoring_case(name, "style"))
            return raw_text(end + 1, name);
        if (remembered && end == close)
            *remembered = {i, length};
        repeatable_ = true;
        return end + 1;
    }

    // The most common start tags, read in one go as read_tag would read them: the element's
    // name, then attributes apart by blanks, each a name alone or with ="value" or ='value'
    // holding no reference, then '>'. Returns where the '>' is, with `name` the element's name;
    // npos, with the counts no higher than read_tag would make them, for any other tag.
    std::size_t plain_tag(std::size_t i, std::string_view &name) {
        const char *const data = html_.data();
        const std::size_t size = html_.size();
        std::size_t at = i + 1;
        bool dot = false;
        while (at < size && is_html_name_char(data[at])) {
            dot = dot || data[at] == '.';
            ++at;
        }
        if (at == size || at - (i + 1) >= html_name_length)
            return std::string_view::npos;
        name = html_.substr(i + 1, at - (i + 1));
        if (dot)
            add_element_name(name);
        else
            add_name(name, true);
        std::size_t attributes = 0;
        while (!over_limit_) {
            if (data[at] == '>')
                return at;
            if (!is_blank(data[at]))
                return std::string_view::npos;
            do
                ++at;
            while (at < size && is_blank(data[at]));
            if (at == size)
                return std::string_view::npos;
            if (data[at] == '>')
                return at;
            if (!is_html_name_start(data[at]))
                return std::string_view::npos;
            const std::size_t start = at;
            while (at < size && is_html_name_char(data[at]))
                ++at;
            if (at == size || at - start >= html_name_length)
                return std::string_view::npos;
            add_name(html_.substr(start, at - start), true);
            if (++attributes > counts_.most_attributes) {
                counts_.most_attributes = attributes;
                over_limit_ = over_limit_ || attributes > max_attributes_per_tag;
            }
            if (data[at] != '=')
                continue;
            const char quote = at + 1 < size ? data[at + 1] : '\0';
            if (quote != '"' && quote != '\'')
                return std::string_view::npos;
            const std::size_t end = find_either(quote, '&', at + 2);
            if (end == size || data[end] != quote || end + 1 == size)
                return std::string_view::npos;
            at = end + 1;
        }
        return html_.size();
    }

    // The first `a` or `b` from `i` on, else the end.
    std::size_t find_either(char a, char b, std::size_t i) const {
        const std::size_t size = html_.size();
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(a);
        const __m128i second = _mm_set1_epi8(b);
        for (; i + 16 <= size; i += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(html_.data() + i));
            if (const int found = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second))))
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
#endif
        for (; i < size; ++i)
            if (html_[i] == a || html_[i] == b)
                return i;
        return size;
    }

    // find(c, i) for a `c` that is most often a few bytes on.
    std::size_t find_near(char c, std::size_t i) const {
#ifdef __SSE2__
        const __m128i wanted = _mm_set1_epi8(c);
        for (const std::size_t stop = std::min(html_.size(), i + 64); i + 16 <= stop; i += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(html_.data() + i));
            if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
#endif
        return find(c, i);
    }

    // Whether the `length` bytes at `a` and at `b` are the same; `length` is at least 3.
    bool same_bytes(std::size_t a, std::size_t b, std::size_t length) const {
        const char *const x = html_.data() + a;
        const char *const y = html_.data() + b;
#ifdef __SSE2__
        if (length >= 16) {
            // Sixteen bytes at a time, the last sixteen overlapping the others.
            for (std::size_t i = 0;; i += 16) {
                const std::size_t at = std::min(i, length - 16);
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + at));
                const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + at));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(p, q)) != 0xFFFF)
                    return false;
                if (at == length - 16)
                    return true;
            }
        }
#endif
        // Two loads each, the second overlapping the first.
        const auto same = [x, y, length](auto word) {
            constexpr std::size_t size = sizeof word;
            decltype(word) p[2];
            decltype(word) q[2];
            std::memcpy(&p[0], x, size);
            std::memcpy(&p[1], x + length - size, size);
            std::memcpy(&q[0], y, size);
            std::memcpy(&q[1], y + length - size, size);
            return ((p[0] ^ q[0]) | (p[1] ^ q[1])) == 0;
        };
        if (length >= 8 && length <= 16)
            return same(std::uint64_t{});
        if (length >= 4 && length < 8)
            return same(std::uint32_t{});
        return std::memcmp(x, y, length) == 0;
    }

    struct Remembered {
        std::size_t at = 0;
        std::size_t length = 0; // none remembered: no tag is empty
    };
    static constexpr std::size_t longest_remembered = 512;

    // A slot by the tag's length and its first and last bytes.
    std::size_t remembered_slot(std::size_t i, std::size_t close, std::size_t length) const {
        // Eight bytes each, fixed loads: a tag is at least three bytes long, and the bytes
        // around a short one only spread the slots.
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (i + 8 <= html_.size())
            std::memcpy(&first, html_.data() + i, 8);
        if (close >= 8)
            std::memcpy(&last, html_.data() + close - 8, 8);
        const std::uint64_t hash = (first * 0x9E3779B97F4A7C15u) ^ (last * 0xC2B2AE3D27D4EB4Fu) ^
                                   (length * 0x165667B19E3779F9u);
        return static_cast<std::size_t>(hash >> 54) & (remembered_slots - 1);
    }
    static constexpr std::size_t remembered_slots = 256;

    // Reads the start tag whose name starts at `from` as libxml2's start-tag loop does
    // (htmlParseStartTag, htmlParseAttribute, htmlParseAttValue); returns where it ends: at its
    // '>', at the '/' of its "/>", or at the end of the page. `name` is set to the element's name.
    std::size_t read_tag(std::size_t from, std::string_view &name) {
        Tag tag{State::ElementName, 0, from, 0};
        std::size_t i = from;
        while (i < html_.size() && !over_limit_) {
            if (tag.state == State::DoubleQuoted || tag.state == State::SingleQuoted) {
                const std::size_t quote = find(tag.state == State::DoubleQuoted ? '"' : '\'', i);
                for (std::size_t r = next_markup(i, quote); r < quote;
                     r = next_markup(r + 1, quote))
                    if (html_[r] == '&')
                        add_name(entity_name_at(r + 1), false);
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
                if (tag.state == State::ElementName)
                    name = html_.substr(from, tag.name_length);
                if (i == html_.size())
                    break;
            }
            if (!step(tag, i))
                return i;
            if (tag.state == State::Unquoted && html_[i] == '&')
                add_name(entity_name_at(i + 1), false);
            ++i;
        }
        if (tag.state == State::ElementName || tag.state == State::AttributeName)
            end_name(tag);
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
                add_name(name, true);
                return past('>', end);
            }
            // A start tag may close the element first: <noscript> a script, <body> a style.
            if (at(i) == '<' &&
                (ascii::is_alpha(at(i + 1)) || at(i + 1) == '_' || at(i + 1) == ':')) {
                const std::string_view next = html_.substr(i + 1, start_name_end(i + 1) - (i + 1));
                add_name(next, true);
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
            if (html_[i] == '<')
                opening(i);
            else if (html_[i] == '&')
                add_name(entity_name_at(i + 1), false);
            ++i;
        }
        for (Tag &tag : tags_)
            if (tag.state == State::ElementName || tag.state == State::AttributeName)
                end_name(tag);
        return html_.size();
    }

    // What may follow a '<' at `i`: a start tag, an end tag, an instruction or a doctype.
    void opening(std::size_t i) {
        const char next = at(i + 1);
        if (is_html_name_start(next)) {
            tags_.push_back({State::ElementName, 0, i + 1, 0});
        } else if (next == '/') {
            add_name(html_.substr(i + 2, html_name_end(i + 2) - (i + 2)), true);
        } else if (next == '?') {
            add_name(entity_name_at(i + 2), false);
        } else if (is_doctype(i)) {
            add_name(entity_name_at(skip_blanks(i + 9)), false);
        }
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

    void end_name(const Tag &tag) {
        const std::string_view name = html_.substr(tag.name_start, tag.name_length);
        if (tag.state == State::ElementName)
            add_element_name(name);
        else
            add_name(name, true);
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
                end_name(tag);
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
    std::size_t next_comment_end_ = 0;
    std::size_t next_bang_end_ = 0;
    NameSet names_;
    std::vector<Remembered> remembered_ = std::vector<Remembered>(remembered_slots);
    MarkupCounts counts_;
    bool repeatable_ = false;
    bool short_tag_looked_up_ = false;
    bool over_limit_ = false;
    const bool checking_;
    bool clean_ = true;
    ByteCheck bytes_{html_};
    const bool avx2_ = has_avx2;
    ShortTags short_tags_;
    std::size_t block_ = 0;         // where the block being read starts
    std::uint64_t markup_bits_ = 0; // its '<' and '&'
};

// The entity references that the tags of a page proved quickly may hold. libxml2 adds the names of
// a tag's references, as many as it holds, before it gives an event for the tag, and the parse
// counts names only at its events: a page with more is counted before the parse instead.
constexpr std::size_t max_references_in_tags = max_distinct_names;

#if defined(__x86_64__)
// A proof, in one quick pass on processors with AVX2, that a page is clean and that its tags
// keep within given bounds, from what they can hold rather than a reading of them:
// - A tag ends at the first '>' outside its quoted values, and a value opens only at a quote that
//   follows an '=' and blanks, and runs to the next quote of its kind. So every tag read from a
//   '<' has ended by the first '>' that no quote that may open a value leaves open, counting
//   those from that '<' on; the more quotes are taken to open one, the later that '>'. The pass
//   keeps one open tag at a time, from the earliest '<' not known to have ended, whose bound
//   holds for every '<' after it. Where it looks at a whole block at once, any quote after an
//   '=', a blank or a control is taken to open a value.
// - Attribute names begin at least two bytes apart, the first three bytes after the '<': a tag
//   that ends within twice the limit of bytes of its '<' cannot hold more attributes.
// - Every entity reference that a tag's values hold begins with a '&' among those bytes.
class QuickProof {
public:
    QuickProof(std::string_view html, std::size_t attributes, std::size_t references)
        : html_(html), bytes_(html), longest_tag_(2 * attributes + 2), references_(references) {}

    [[gnu::target("avx2,pclmul")]] bool run() {
        const std::size_t size = html_.size();
        if (size == 0)
            return true;
        Block blocks[2];
        Block *block = &blocks[0];
        Block *next = &blocks[1];
        if (!read(0, *block))
            return false;
        for (std::size_t base = 0; base < size; base += block_size, std::swap(block, next)) {
            // The next block is read first, for the tags that end in it.
            if (base + block_size >= size)
                *next = Block{};
            else if (!read(base + block_size, *next))
                return false;
            if (!tags(*block, *next))
                return false;
            if (block->references != 0) {
                references_in_tags_ += static_cast<std::size_t>(
                    __builtin_popcountll(block->references & block->inside));
                if (references_in_tags_ > references_)
                    return false;
            }
        }
        return !open_ || size - tag_ < longest_tag_;
    }

private:
    static constexpr std::size_t block_size = ByteCheck::block_size;

    // The bits of a block of 64 bytes, one to a byte.
    struct Block {
        std::size_t base = 0;
        std::uint64_t opens = 0;                   // '<'
        std::uint64_t closes = 0;                  // '>'
        std::uint64_t doubles = 0;                 // '"'
        std::uint64_t quotes = 0;                  // '"' and '\''
        std::uint64_t may_open = 0;                // quotes after an '=', a blank or a control
        std::uint64_t references = 0;              // '&'
        std::uint64_t inside = 0;                  // bytes in tags
        std::uint64_t pending = ~std::uint64_t{0}; // bytes not yet read for tags
    };

    // Reads the block at `base` into `block`, checking its bytes; false when one is not clean.
    [[gnu::target("avx2,pclmul"), gnu::always_inline]] bool read(std::size_t base, Block &block) {
        using namespace avx2;
        char padded[block_size];
        const char *bytes = block_bytes(html_, base, padded);
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32));
        const __m256i r0 = equal<'&'>(c0), r1 = equal<'&'>(c1);
        const std::uint64_t references = any(r0, r1) ? bits(r0, r1) : 0;
        if (!bytes_.clean(base, c0, c1, references))
            return false;
        block.base = base;
        block.opens = bits(equal<'<'>(c0), equal<'<'>(c1));
        block.closes = bits(equal<'>'>(c0), equal<'>'>(c1));
        block.doubles = bits(equal<'"'>(c0), equal<'"'>(c1));
        const __m256i s0 = equal<'\''>(c0), s1 = equal<'\''>(c1);
        block.quotes = block.doubles | (any(s0, s1) ? bits(s0, s1) : 0);
        block.references = references;
        block.inside = 0;
        block.pending = ~std::uint64_t{0};
        block.may_open = 0;
        if (block.quotes != 0) {
            const std::uint64_t before = bits(_mm256_or_si256(equal<'='>(c0), at_most_space(c0)),
                                              _mm256_or_si256(equal<'='>(c1), at_most_space(c1)));
            block.may_open = block.quotes & ((before << 1) | may_open_after(base));
        }
        return true;
    }

    // Reads the tags of `block`, those that end in `next` (the block after it, empty at the end)
    // too; false for one that may hold more attributes than the limit.
    [[gnu::target("avx2,pclmul"), gnu::always_inline]] bool tags(Block &block, Block &next) {
        unsigned from = 0; // where the open tag enters the block
        if (!open_ && all_tags_plain(block, next, from))
            return true;
        while (true) {
            if (!open_) {
                const std::uint64_t opens = block.opens & block.pending;
                if (opens == 0)
                    break;
                const auto k = static_cast<unsigned>(__builtin_ctzll(opens));
                if (ends_soon(block, next, k))
                    continue;
                open_ = true;
                tag_ = block.base + k;
                from = k;
                block.pending = ~std::uint64_t{1} << k;
                continue;
            }
            const std::uint64_t events = (block.closes | block.quotes) & block.pending;
            if (events == 0)
                break;
            const auto k = static_cast<unsigned>(__builtin_ctzll(events));
            block.pending = ~std::uint64_t{1} << k;
            const std::size_t at = block.base + k;
            if (html_[at] == '>') {
                if (!double_open_ && !single_open_) {
                    if (at - tag_ >= longest_tag_)
                        return false;
                    block.inside |= (~std::uint64_t{0} << from) & (~std::uint64_t{0} >> (63 - k));
                    open_ = false;
                }
            } else {
                // A quote closes the value that it may close, and may open another.
                (html_[at] == '"' ? double_open_ : single_open_) =
                    (block.may_open >> k & 1) != 0 && opens_value(at);
            }
        }
        if (open_)
            block.inside |= ~std::uint64_t{0} << from;
        return true;
    }

    // Whether every tag that begins in `block`, where it is still to be read, is seen at once to
    // end at its first '>': the '<' and '>' come by turns, and the quotes that may open a value
    // open pairs of '"' that hold neither. A last tag that does not end in the block
    // is left to ends_soon, and read on (`from` set) when that cannot tell.
    [[gnu::target("avx2,pclmul"), gnu::always_inline]] bool
    all_tags_plain(Block &block, Block &next, unsigned &from) {
        using avx2::prefix_parity;
        if (longest_tag_ <= block_size)
            return false;
        std::uint64_t scope = block.pending;
        const std::uint64_t marks = (block.opens | block.closes) & scope;
        const std::uint64_t in_tags = prefix_parity(marks);
        const bool last_open = (in_tags >> 63) != 0;
        unsigned last = 0;
        if (last_open) {
            if ((block.opens & scope) == 0)
                return false;
            last = static_cast<unsigned>(63 - __builtin_clzll(block.opens & scope));
            scope &= (std::uint64_t{1} << last) - 1;
        }
        const std::uint64_t doubles = block.doubles & scope;
        const std::uint64_t in_values = prefix_parity(doubles);
        const std::uint64_t may_open = block.may_open & scope;
        if ((block.opens & scope & ~in_tags) != 0 || (block.closes & scope & in_tags) != 0 ||
            (in_values & marks) != 0 || (__builtin_popcountll(doubles) & 1) != 0 ||
            may_open != (doubles & in_values))
            return false;
        block.inside |= (in_tags | block.closes) & scope;
        block.pending = 0;
        if (!last_open || ends_soon(block, next, last))
            return true;
        open_ = true;
        tag_ = block.base + last;
        from = last;
        block.pending = ~std::uint64_t{1} << last;
        return false;
    }

    // Whether the tag at bit `k` of `block` is seen at once to end within it or the next block:
    // where no quote may open a value before its first '>', or where those before it open pairs
    // of '"'. The bits up to its end are then read.
    [[gnu::target("avx2,pclmul"), gnu::always_inline]] bool ends_soon(Block &block, Block &next,
                                                                      unsigned k) {
        using avx2::prefix_parity;
        const std::uint64_t after = ~std::uint64_t{1} << k;
        std::uint64_t close = block.closes & after;
        if (close != 0) {
            const std::uint64_t span = after & ((close ^ (close - 1)) >> 1);
            const std::uint64_t openers = block.may_open & span;
            if (openers != 0) {
                const std::uint64_t doubles = block.doubles & span;
                if ((prefix_parity(doubles) & doubles) != openers ||
                    (__builtin_popcountll(doubles) & 1) != 0)
                    return false;
            }
            const auto end = static_cast<unsigned>(__builtin_ctzll(close));
            if (end - k >= longest_tag_)
                return false;
            block.inside |= span | (std::uint64_t{1} << k) | (std::uint64_t{1} << end);
            block.pending = ~std::uint64_t{1} << end;
            return true;
        }
        close = next.closes;
        if (close == 0)
            return false;
        // The span's bits in this block, then in the next.
        const std::uint64_t low_span = after;
        const std::uint64_t high_span = (close ^ (close - 1)) >> 1;
        const std::uint64_t low_openers = block.may_open & low_span;
        const std::uint64_t high_openers = next.may_open & high_span;
        if ((low_openers | high_openers) != 0) {
            const std::uint64_t low_doubles = block.doubles & low_span;
            const std::uint64_t high_doubles = next.doubles & high_span;
            const std::uint64_t carried =
                (__builtin_popcountll(low_doubles) & 1) != 0 ? ~std::uint64_t{0} : std::uint64_t{0};
            if ((prefix_parity(low_doubles) & low_doubles) != low_openers ||
                ((prefix_parity(high_doubles) ^ carried) & high_doubles) != high_openers ||
                ((__builtin_popcountll(low_doubles) + __builtin_popcountll(high_doubles)) & 1) != 0)
                return false;
        }
        if (block_size + static_cast<unsigned>(__builtin_ctzll(close)) - k >= longest_tag_)
            return false;
        block.inside |= low_span | (std::uint64_t{1} << k);
        block.pending = 0;
        const auto end = static_cast<unsigned>(__builtin_ctzll(close));
        next.inside |= high_span | (std::uint64_t{1} << end);
        next.pending = ~std::uint64_t{1} << end;
        return true;
    }

    // Whether the byte before `at` is '=', a blank or a control, as a bit.
    std::uint64_t may_open_after(std::size_t at) const {
        return at > 0 && (html_[at - 1] == '=' || static_cast<unsigned char>(html_[at - 1]) <= ' ');
    }

    // Whether a quote at `at` may open a value: '=' and blanks come before it.
    bool opens_value(std::size_t at) const {
        while (at > 0 && is_blank(html_[at - 1]))
            --at;
        return at > 0 && html_[at - 1] == '=';
    }

    std::string_view html_;
    ByteCheck bytes_;
    const std::size_t longest_tag_;
    const std::size_t references_;
    std::size_t references_in_tags_ = 0;
    bool open_ = false;        // whether a tag may not have ended
    std::size_t tag_ = 0;      // where its earliest '<' is
    bool double_open_ = false; // whether a quote after '=' leaves a value open
    bool single_open_ = false;
};
#endif

} // namespace

MarkupCounts count_markup(std::string_view html) {
    return Counter(html, false).run();
}

MarkupCounts count_clean_markup(std::string_view html, bool &clean) {
    Counter counter(html, true);
    const MarkupCounts counts = counter.run();
    clean = counter.clean();
    return counts;
}

bool surely_clean_and_within(std::string_view html, std::size_t attributes,
                             std::size_t references) {
#if defined(__x86_64__)
    if (has_avx2)
        return QuickProof(html, attributes, references).run();
#endif
    static_cast<void>(html);
    static_cast<void>(attributes);
    static_cast<void>(references);
    return false;
}

bool surely_clean_and_within_limits(std::string_view html) {
    return surely_clean_and_within(html, max_attributes_per_tag, max_references_in_tags);
}

void check_markup_limits(std::string_view html) {
    if (!surely_clean_and_within_limits(html))
        check_markup_limits(count_markup(html));
}

bool check_clean_markup_limits(std::string_view html) {
    if (surely_clean_and_within_limits(html))
        return true;
    bool clean = false;
    const MarkupCounts counts = count_clean_markup(html, clean);
    if (clean)
        check_markup_limits(counts);
    return clean;
}

void check_markup_limits(const MarkupCounts &counts) {
    if (counts.most_attributes > max_attributes_per_tag)
        throw Error("a tag holds more than " + std::to_string(max_attributes_per_tag) +
                        " attributes",
                    Failure::page_refused);
    if (counts.distinct_names > max_distinct_names)
        throw Error("the page holds more than " + std::to_string(max_distinct_names) +
                        " distinct element, attribute and entity names",
                    Failure::page_refused);
}

} // namespace site
