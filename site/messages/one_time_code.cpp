#include "site/messages/one_time_code.h"

#include "site/text/ascii.h"
#include "site/text/utf8.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace site {
namespace {

using utf8::Decoded;

// The character that starts at byte `at`, or nothing (a length of 0) at the end of the text.
Decoded decode_after(std::string_view text, std::size_t at) {
    return at < text.size() ? utf8::decode(text.substr(at)) : Decoded{0, 0, false};
}

// Letters of the scripts that write words apart; digits that touch one are part of a word.
// Chinese, Japanese and Korean text runs into numbers without a space, so it is not here.
bool is_word_letter(char32_t c) {
    if (c < 0x80)
        return ascii::is_alpha(static_cast<char>(c)) || c == '_';
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F);
}

bool starts_with_ascii_case(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii::to_lower(text[at + i]) != ascii::to_lower(word[i]))
            return false;
    return true;
}

// Compared from the end, where the words of one list differ soonest.
bool ends_with_ascii_case(std::string_view text, std::size_t at, std::string_view word) {
    if (at < word.size() || at > text.size())
        return false;
    for (std::size_t i = 1; i <= word.size(); ++i)
        if (ascii::to_lower(text[at - i]) != ascii::to_lower(word[word.size() - i]))
            return false;
    return true;
}

// --- Words around a number ---------------------------------------------------------------------

// The start of the text before `at` without the spaces (and, with `colons`, colons) that end it.
std::size_t skip_back(std::string_view text, std::size_t at, bool colons) {
    for (;;) {
        if (at > 0 && (text[at - 1] == ' ' || (colons && text[at - 1] == ':'))) {
            --at;
        } else if (colons && at >= 3 && text[at - 1] == '\x9A' &&
                   ends_with_ascii_case(text, at, "：")) {
            at -= 3;
        } else {
            return at;
        }
    }
}

std::size_t skip_forward(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

// ASCII lower case by a look at a table: the scan asks it of most bytes before a keyword.
constexpr std::array<unsigned char, 256> lower_bytes = [] {
    std::array<unsigned char, 256> lower{};
    for (unsigned c = 0; c < 256; ++c)
        lower[c] = static_cast<unsigned char>(ascii::to_lower(static_cast<char>(c)));
    return lower;
}();

unsigned char lower_byte(char c) {
    return lower_bytes[static_cast<unsigned char>(c)];
}

unsigned upper_byte(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Up to four bytes in ASCII lower case, packed with the first in the lowest byte, and the mask of
// those there are: a word's start (or end, read backwards) is told from a text's in one compare.
struct Packed {
    std::uint32_t bytes = 0;
    std::uint32_t mask = 0;

    bool starts(const Packed &word) const { return (bytes & word.mask) == word.bytes; }
};

// Four bytes in ASCII lower case at once: each of 'A' to 'Z' gains 0x20.
constexpr std::uint32_t lower_four(std::uint32_t bytes) {
    constexpr std::uint32_t high = 0x80808080u;
    const std::uint32_t seven = bytes & ~high;
    const std::uint32_t from_a = seven + 0x3F3F3F3Fu; // high bit where a byte is 'A' or above
    const std::uint32_t past_z = seven + 0x25252525u; // high bit where it is above 'Z'
    const std::uint32_t upper = from_a & ~past_z & ~bytes & high;
    return bytes | upper >> 2;
}

// The four bytes at `at`, of which there are four, the first in the lowest byte.
std::uint32_t four_bytes(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
    };
    return byte(0) | byte(1) | byte(2) | byte(3);
}

Packed packed_forward(std::string_view text, std::size_t at) {
    Packed packed;
    if (text.size() - at >= 4) {
        packed.bytes = lower_four(four_bytes(text, at));
        packed.mask = 0xFFFFFFFF;
        return packed;
    }
    for (std::size_t i = 0; i < 4 && at + i < text.size(); ++i) {
        packed.bytes |= std::uint32_t{lower_byte(text[at + i])} << (8 * i);
        packed.mask |= std::uint32_t{0xFF} << (8 * i);
    }
    return packed;
}

// The bytes before `at`, the last one first.
Packed packed_backward(std::string_view text, std::size_t at) {
    Packed packed;
    for (std::size_t i = 0; i < 4 && i < at; ++i) {
        packed.bytes |= std::uint32_t{lower_byte(text[at - 1 - i])} << (8 * i);
        packed.mask |= std::uint32_t{0xFF} << (8 * i);
    }
    return packed;
}

// A set of small numbers, looked up at each byte of a scan: std::bitset's test is a few
// instructions more.
template <std::size_t N> class Bits {
public:
    void set(unsigned i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool has(unsigned i) const { return (words_[i / 64] >> (i % 64)) & 1u; }

private:
    std::array<std::uint64_t, N / 64> words_{};
};

// A list of words, compared in ASCII without case, looked up by their first or their last byte
// so that a place where none can stand costs one look at a table.
class WordList {
public:
    template <std::size_t N> explicit WordList(const std::string_view (&words)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view word = words[i];
            by_first_[lower_byte(word.front())].push_back({word, packed_forward(word, 0)});
            by_last_[lower_byte(word.back())].push_back({word, packed_backward(word, word.size())});
            const unsigned last = lower_byte(word.back()) << 8;
            if (word.size() == 1) {
                for (unsigned before = 0; before < 256; ++before)
                    last_pairs_.set(last | before);
            } else {
                last_pairs_.set(last | lower_byte(word[word.size() - 2]));
            }
        }
    }

    // Whether a word ends at `at`; a word that starts with an ASCII letter must start a word.
    bool ends_at(std::string_view text, std::size_t at) const {
        if (at == 0 ||
            !last_pairs_[lower_byte(text[at - 1]) << 8 | (at > 1 ? lower_byte(text[at - 2]) : 0)])
            return false;
        const Packed before = packed_backward(text, at);
        for (const auto &[word, end] : by_last_[lower_byte(text[at - 1])]) {
            if (!before.starts(end) || !ends_with_ascii_case(text, at, word))
                continue;
            const std::size_t start = at - word.size();
            if (!ascii::is_alpha(word.front()) ||
                !is_word_letter(utf8::decode_before(text, start).code_point))
                return true;
        }
        return false;
    }

    // Whether a word starts at `at`; a word that ends with an ASCII letter must end a word.
    bool starts_at(std::string_view text, std::size_t at) const {
        if (at >= text.size())
            return false;
        const auto &bucket = by_first_[lower_byte(text[at])];
        if (bucket.empty())
            return false;
        const Packed after = packed_forward(text, at);
        for (const auto &[word, start] : bucket) {
            if (!after.starts(start) || !starts_with_ascii_case(text, at, word))
                continue;
            if (!ascii::is_alpha(word.back()) ||
                !is_word_letter(decode_after(text, at + word.size()).code_point))
                return true;
        }
        return false;
    }

    bool may_start_with(char c) const { return !by_first_[lower_byte(c)].empty(); }

private:
    std::array<std::vector<std::pair<std::string_view, Packed>>, 256> by_first_;
    std::array<std::vector<std::pair<std::string_view, Packed>>, 256> by_last_;
    std::bitset<256 * 256> last_pairs_; // the last two bytes of each word, the last first
};

bool word_before(std::string_view text, std::size_t at, const WordList &words, bool colons) {
    return words.ends_at(text, skip_back(text, at, colons));
}

bool word_after(std::string_view text, std::size_t at, const WordList &words) {
    return words.starts_at(text, skip_forward(text, at));
}

// The source is UTF-8, and so are its string literals.
constexpr std::string_view currency_before_words[]{
    "$",  "¥",   "￥",  "€",   "£",   "₹",   "₽",    "₩",    "₫",
    "฿",  "usd", "eur", "gbp", "rmb", "cny", "hkd",    "jpy",  "inr",
    "rs", "rs.", "rp",  "rm",  "sgd", "myr", "人民币", "金额", "余额"};

constexpr std::string_view currency_after_words[]{"元",  "块",  "圆",  "円",  "원",   "万",
                                                  "€",   "₽", "₫",   "%",   "руб",  "usd",
                                                  "eur", "gbp", "rmb", "cny", "yuan", "dollars"};

// A date or a time of day.
constexpr std::string_view time_unit_after_words[]{"年", "月", "日", "时", "時", "点", "分", "秒"};

// Card and account numbers and tails, phone numbers, postcodes, and the numbers of orders,
// tickets and the like.
constexpr std::string_view other_number_before_words[]{
    "ending", "ending in", "ending with",  "ends in",  "ends with",   "last 4 digits",
    "尾号",   "尾號",      "尾号为",       "末四位",   "call",        "tel",
    "tel.",   "phone",     "hotline",      "fax",      "stop to",     "stop all to",
    "致电",   "拨打",      "电话",         "電話",     "热线",        "客服",
    "order",  "order no.", "order number", "booking",  "booking no.", "ticket",
    "ref",    "ref.",      "reference",    "invoice",  "tracking",    "tracking number",
    "flight", "room",      "订单",         "订单号",   "单号",        "运单号",
    "编号",   "no.",       "zip",          "zip code", "postal code", "postcode",
    "邮编",   "account",   "account no.",  "acct",     "a/c",         "账户",
    "账号",   "卡号"};

// A mask or a number sign just before the digits: "****4821", "#4821", "№4821".
bool masked_or_numbered(char32_t before) {
    return before == '*' || before == '#' || before == 0xFF0A || before == 0x2116 ||
           before == 0x2022;
}

// --- Code keywords -----------------------------------------------------------------------------

struct Keyword {
    std::string_view text;
    bool starts_word;      // must not follow an ASCII letter
    bool ends_word;        // must not be followed by an ASCII letter
    bool caseless = false; // holds no ASCII letter, set by the table
};

// "code" may end a compound ("Bestätigungscode", "passcode"); the rest are whole words or in
// scripts without case and spaces. Letters outside ASCII are written in each case used.
constexpr Keyword keywords[]{
    {"code", false, true},
    {"otp", true, true},
    {"pin", true, true},
    {"one-time password", true, true},
    {"one time password", true, true},
    {"codice", true, true},
    {"codigo", true, true},
    {"código", true, true},
    {"CÓDIGO", true, true},
    {"kode", true, false}, // kode, kodenya
    {"kod", true, false},  // kod, kodu, kodunuz
    {"mã", true, true},
    {"Mã", true, true},
    {"код", false, false},
    {"Код", false, false},
    {"КОД", false, false},
    {"验证码", false, false},
    {"驗證碼", false, false},
    {"校验码", false, false},
    {"校驗碼", false, false},
    {"动态码", false, false},
    {"動態碼", false, false},
    {"动态密码", false, false},
    {"動態密碼", false, false},
    {"一次性密码", false, false},
    {"确认码", false, false},
    {"確認碼", false, false},
    {"认证码", false, false},
    {"認證碼", false, false},
    {"安全码", false, false},
    {"認証コード", false, false},
    {"確認コード", false, false},
    {"認証番号", false, false},
    {"確認番号", false, false},
    {"ワンタイムパスワード", false, false},
    {"인증번호", false, false},
    {"인증 번호", false, false},
    {"인증코드", false, false},
    {"확인번호", false, false},
    {"รหัส", false, false},
    {"رمز", false, false},
    {"كود", false, false},
    {"קוד", false, false},
    {"κωδικ", false, false},
};

// A text is read up to its first 4 GiB (a page holds 8 MiB at most), so that places take four
// bytes: a long text's spans are the most of the memory that the finder touches.
using Offset = std::uint32_t;
constexpr std::size_t longest_text = 0xFFFFFFFF;

struct Span {
    Span(std::size_t from, std::size_t to)
        : begin(static_cast<Offset>(from)), end(static_cast<Offset>(to)) {}

    Offset begin;
    Offset end;
};

bool inside(const std::vector<Span> &spans, std::size_t at) {
    const auto next =
        std::upper_bound(spans.begin(), spans.end(), at,
                         [](std::size_t x, const Span &span) { return x < span.begin; });
    return next != spans.begin() && at < std::prev(next)->end;
}

} // namespace

namespace detail {

// The keywords by their first byte, and filters of their first two and three bytes (each case of
// a letter in them) that rule out nearly every other place before a keyword is compared.
class KeywordTable {
public:
    // The built-in keywords and `own` beside them, matched as the built-in ones are: ASCII
    // without case, a word of Latin letters as a whole word.
    explicit KeywordTable(const std::vector<std::string> &own);
    KeywordTable(const KeywordTable &) = delete;
    KeywordTable &operator=(const KeywordTable &) = delete;

    bool may_start_with(unsigned char c) const { return starts_[c]; }

    // What the scan does at a byte: nothing, look for a URL at the start of a token, or more.
    enum Kind : unsigned char { quiet, token_start_only, keyword_only, busy };
    Kind kind(unsigned char c) const { return kinds_[c]; }

    bool any_starts_with_digit() const { return starts_with_digit_; }

    // The bytes that a scan of many bytes at once may pass over, as it can tell them by compares
    // alone: UTF-8 continuation bytes and spaces where they are quiet, and letters inside a token
    // but for the few that may start a keyword or "http" anywhere. Where no host name with a path
    // can start (host_run_from), a letter at the start of a token may be passed over too but for
    // "www.".
    struct Passable {
        bool continuations = false;
        bool spaces = false;
        bool letters = false;               // other than busy_letters, where they continue a token
        std::array<char, 8> busy_letters{}; // in lower case, 'w' among them
        std::size_t busy_letter_count = 0;
    };
    const Passable &passable() const { return passable_; }

    // Whether a keyword may start at `at`, by its first two bytes as they stand: each case of a
    // letter is in the filter.
    bool may_start_at(std::string_view text, std::size_t at) const {
        const unsigned first = static_cast<unsigned char>(text[at]);
        const unsigned second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        return pairs_.has(first << 8 | second);
    }

    // Whether a keyword may start at `at`, by its first three bytes: in Chinese text, told apart
    // from characters that share their first two with a keyword. A character of three bytes
    // has its own place in the filter.
    bool may_start_with_three(std::string_view text, std::size_t at) const {
        return !triples_used_ || text.size() - at < 3 ||
               triples_.has(triple(static_cast<unsigned char>(text[at]),
                                   static_cast<unsigned char>(text[at + 1]),
                                   static_cast<unsigned char>(text[at + 2])));
    }

    // Calls `found(end)` for each keyword that starts at `at`.
    template <typename Found>
    void match(std::string_view text, std::size_t at, const Found &found) const {
        const Packed start = text.size() - at >= 4 ? Packed{lower_four(four_bytes(text, at)), ~0u}
                                                   : packed_forward(text, at);
        for (const auto &[keyword, packed] : by_first_[static_cast<unsigned char>(text[at])]) {
            if (!start.starts(packed))
                continue;
            // Past the four bytes compared, a keyword of no ASCII letters is compared as bytes.
            const bool same = keyword.text.size() <= 4 ||
                              (keyword.caseless ? text.compare(at + 4, keyword.text.size() - 4,
                                                               keyword.text.substr(4)) == 0
                                                : starts_with_ascii_case(text, at, keyword.text));
            if (!same)
                continue;
            const std::size_t end = at + keyword.text.size();
            if (keyword.starts_word && is_word_letter(utf8::decode_before(text, at).code_point))
                continue;
            if (keyword.ends_word && ascii::is_alpha(end < text.size() ? text[end] : '\0'))
                continue;
            found(end);
        }
    }

private:
    void add(const Keyword &keyword) {
        const unsigned first = lower_byte(keyword.text.front());
        Keyword kept = keyword;
        kept.caseless = std::none_of(kept.text.begin(), kept.text.end(), ascii::is_alpha);
        by_first_[first].push_back({kept, packed_forward(kept.text, 0)});
        starts_[first] = true;
        if (ascii::is_alpha(keyword.text.front())) {
            by_first_[upper_byte(first)].push_back(by_first_[first].back());
            starts_[upper_byte(first)] = true;
        }
        const auto cases = [](unsigned char c) {
            return std::array<unsigned, 2>{lower_byte(static_cast<char>(c)), upper_byte(c)};
        };
        if (keyword.text.size() < 3)
            triples_used_ = false;
        else
            for (const unsigned one : cases(first))
                for (const unsigned two : cases(static_cast<unsigned char>(keyword.text[1])))
                    for (const unsigned three : cases(static_cast<unsigned char>(keyword.text[2])))
                        triples_.set(triple(one, two, three));
        for (const unsigned one : cases(first)) {
            if (keyword.text.size() == 1) {
                for (unsigned second = 0; second < 256; ++second)
                    pairs_.set(one << 8 | second);
                continue;
            }
            for (const unsigned two : cases(static_cast<unsigned char>(keyword.text[1])))
                pairs_.set(one << 8 | two);
        }
    }

    std::deque<std::string> owned_; // stays in place as it grows
    std::array<std::vector<std::pair<Keyword, Packed>>, 256> by_first_;
    std::array<bool, 256> starts_{};
    std::array<Kind, 256> kinds_{};
    bool starts_with_digit_ = false;
    static unsigned triple(unsigned one, unsigned two, unsigned three) {
        return (one & 0x0Fu) << 12 | (two & 0x3Fu) << 6 | (three & 0x3Fu);
    }

    Bits<256 * 256> pairs_;
    Bits<1 << 16> triples_;
    bool triples_used_ = true; // not when a keyword is shorter
    Passable passable_;
};

} // namespace detail

namespace {

using detail::KeywordTable;

const std::shared_ptr<const KeywordTable> &builtin_keywords() {
    static const auto table = std::make_shared<const KeywordTable>(std::vector<std::string>());
    return table;
}

// Where the keywords outside URLs start and end, each in text order, so that the nearest one
// before or after a number is found by a binary search.
struct KeywordPlaces {
    std::vector<Span> spans; // by where they start
    std::size_t longest = 0;

    // The end of the keyword that ends last at or before `at`, if one does: it may start no
    // farther back than the longest keyword found.
    std::optional<std::size_t> last_end_by(std::size_t at) const {
        auto keyword = std::lower_bound(spans.begin(), spans.end(), at,
                                        [](const Span &k, std::size_t x) { return k.begin < x; });
        std::optional<std::size_t> last;
        while (keyword != spans.begin()) {
            --keyword;
            if (last && keyword->begin + longest <= *last)
                break;
            if (keyword->end <= at && (!last || keyword->end > *last))
                last = keyword->end;
        }
        return last;
    }
};

// How far a keyword may stand from its code, in code points.
constexpr std::size_t keyword_reach = 40;

bool is_break(char32_t c, bool line_breaks) {
    switch (c) {
    case '.':
    case ',':
    case ';':
    case '!':
    case '?':
    case 0x3002: // 。
    case 0xFF0C: // ，
    case 0xFF1B: // ；
    case 0xFF01: // ！
    case 0xFF1F: // ？
        return true;
    case '\n':
    case '\r':
        return line_breaks;
    default:
        return false;
    }
}

// Whether the text between a keyword and a code ties them: short, in one sentence, no digits.
bool ties(std::string_view gap, bool line_breaks) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < gap.size(); ++count) {
        if (count == keyword_reach)
            return false;
        const Decoded c = utf8::decode(gap.substr(at));
        if ((c.code_point >= '0' && c.code_point <= '9') || is_break(c.code_point, line_breaks))
            return false;
        at += c.length;
    }
    return true;
}

// --- URLs and phone numbers --------------------------------------------------------------------

bool is_url_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F)
        return false;
    switch (c) {
    case '<':
    case '>':
    case '"':
    case '\'':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '(':
    case ')':
    case ',':
        return false;
    default:
        return true;
    }
}

constexpr bool is_host_byte(char c) {
    return ascii::is_alnum(c) || c == '-' || c == '.';
}

enum : unsigned char {
    digit_byte = 1,
    plus_byte = 2,
    full_width_lead = 4, // of "＋"
    host_byte = 8,
    token_byte = 16,        // continues a token, so that a host name cannot start after it
    other_digits_lead = 32, // may start a character that normalized_digits changes
};

constexpr std::array<unsigned char, 256> byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned c = 0; c < 256; ++c) {
        if (is_host_byte(static_cast<char>(c)))
            classes[c] |= host_byte | token_byte;
        if (ascii::is_digit(static_cast<char>(c)))
            classes[c] |= digit_byte;
    }
    classes['/'] |= token_byte;
    classes['@'] |= token_byte;
    classes[':'] |= token_byte;
    classes['+'] |= plus_byte;
    classes[0xEF] |= full_width_lead;
    for (const unsigned char lead : {0xEF, 0xD9, 0xDB, 0xE2}) // see changes_digits
        classes[lead] |= other_digits_lead;
    return classes;
}();

unsigned char class_of(char c) {
    return byte_classes[static_cast<unsigned char>(c)];
}

bool continues_token(char c) {
    return class_of(c) & token_byte;
}

} // namespace

namespace detail {

KeywordTable::KeywordTable(const std::vector<std::string> &own) {
    for (const Keyword &keyword : keywords)
        add(keyword);
    for (const std::string &word : own) {
        if (word.empty())
            continue;
        const std::string_view text = owned_.emplace_back(word);
        add({text, ascii::is_alpha(text.front()), ascii::is_alpha(text.back())});
    }
    starts_with_digit_ = std::any_of(starts_.begin() + '0', starts_.begin() + '9' + 1,
                                     [](bool starts) { return starts; });
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned char classes = byte_classes[c];
        constexpr unsigned char busy_classes =
            digit_byte | plus_byte | full_width_lead | other_digits_lead;
        if ((classes & (busy_classes | host_byte)) == 0 && starts_[c])
            kinds_[c] = keyword_only;
        else if ((classes & busy_classes) || starts_[c] ||
                 ascii::to_lower(static_cast<char>(c)) == 'h')
            kinds_[c] = busy;
        else if (classes & host_byte)
            kinds_[c] = token_start_only;
    }
    passable_.continuations = std::all_of(kinds_.begin() + 0x80, kinds_.begin() + 0xC0,
                                          [](Kind kind) { return kind == quiet; });
    passable_.spaces = kinds_[' '] == quiet;
    passable_.letters = true;
    for (char c = 'a'; c <= 'z'; ++c) {
        if (c != 'w' && kinds_[static_cast<unsigned char>(c)] == token_start_only &&
            kinds_[upper_byte(static_cast<unsigned char>(c))] == token_start_only)
            continue;
        if (passable_.busy_letter_count == passable_.busy_letters.size()) {
            passable_.letters = false;
            break;
        }
        passable_.busy_letters[passable_.busy_letter_count++] = c;
    }
}

} // namespace detail

namespace {

// The end of a host name with a path that starts at `at` ("t.me/login"), or `at`.
// `slash` is the first '/' at or after `at`, or the end of the text where a host name cannot start
// at `at` (host_run_from): then the token's bytes are not looked at.
std::size_t bare_host_end(std::string_view text, std::size_t at, std::size_t slash) {
    if (slash == text.size())
        return at;
    std::size_t end = at;
    while (end < text.size() && (class_of(text[end]) & host_byte))
        ++end;
    if (end == text.size() || text[end] != '/')
        return at;
    const std::string_view host = text.substr(at, end - at);
    const std::size_t dot = host.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || host.size() - dot < 3)
        return at;
    for (std::size_t i = dot + 1; i < host.size(); ++i)
        if (!ascii::is_alpha(host[i]))
            return at;
    return end;
}

// The end of the URL that starts at `at`, or `at`: "http://" and "https://" anywhere, "www." and
// a host name with a path at the start of a token.
std::size_t url_end(std::string_view text, std::size_t at, std::size_t slash) {
    const char first = ascii::to_lower(text[at]);
    const bool url = (first == 'h' && at + 7 <= text.size() &&
                      (text[at + 4] == ':' || ascii::to_lower(text[at + 4]) == 's') &&
                      (starts_with_ascii_case(text, at, "http://") ||
                       starts_with_ascii_case(text, at, "https://"))) ||
                     ((at == 0 || !continues_token(text[at - 1])) &&
                      ((first == 'w' && starts_with_ascii_case(text, at, "www.")) ||
                       bare_host_end(text, at, slash) != at));
    std::size_t end = at;
    while (url && end < text.size() && is_url_byte(text[end]))
        ++end;
    return end;
}

// A value of 4 to 8 digits named as a code in a URL's query ("?code=4821", "&otp=4821").
std::optional<std::string> query_code(std::string_view url) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string key = ascii::lowercase(pair.substr(0, equals));
        const std::string_view value = pair.substr(equals + 1);
        const bool named = key.find("code") != std::string::npos ||
                           key.find("otp") != std::string::npos || key == "pin";
        if (named && value.size() >= 4 && value.size() <= 8 &&
            std::all_of(value.begin(), value.end(), ascii::is_digit))
            return std::string(value);
    }
    return std::nullopt;
}

// From a "+" at `at` before a digit over the digits, spaces, hyphens, dots and brackets of a phone
// number ("+1 (650) 555-0199"), the end of its last digit, or `at` when no digit follows.
std::size_t phone_number_end(std::string_view text, std::size_t at, std::size_t start) {
    std::size_t end = start;
    std::size_t digits_end = at;
    std::size_t digits = 0;
    std::size_t separators = 0;
    // Phone numbers hold 10 digits or more with the country code, and 15 at most.
    while (end < text.size() && separators <= 2) {
        const char c = text[end];
        if (ascii::is_digit(c)) {
            separators = 0;
            digits_end = end + 1;
            ++digits;
        } else if (digits < 10 && (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')')) {
            ++separators;
        } else {
            break;
        }
        ++end;
    }
    return digits_end;
}

// --- One pass over the text ----------------------------------------------------------------------

// The first '/' at or after `at` (or the end of the text) and where the run of host bytes just
// before it starts, from `at` on: a host name with a path ends at the first '/' after it, with
// host bytes all between, so it can start only in that run.
struct HostRun {
    std::size_t slash = 0;
    std::size_t start = 0;
};

HostRun host_run_from(std::string_view text, std::size_t at) {
    HostRun run;
    run.slash = std::min(text.find('/', at), text.size());
    run.start = run.slash;
    while (run.slash < text.size() && run.start > at && (class_of(text[run.start - 1]) & host_byte))
        --run.start;
    return run;
}

#ifdef __SSE2__
// Of 16 bytes, those that the scan must look at, one bit each: all but those it may pass over
// (KeywordTable::Passable). Where a host name may start, reads the byte before them too.
class PassFilter {
public:
    explicit PassFilter(const KeywordTable::Passable &passable)
        : continuations_(all_or_none(passable.continuations)),
          spaces_(all_or_none(passable.spaces)), letters_(all_or_none(passable.letters)) {
        // A zero, where there are fewer letters, is no byte in lower case.
        for (std::size_t i = 0; i < passable.busy_letters.size(); ++i)
            busy_letters_[i] =
                _mm_set1_epi8(i < passable.busy_letter_count ? passable.busy_letters[i] : '\0');
    }

    // `hostless` where no host name with a path may start: then the bytes before are not needed.
    unsigned looks(const char *bytes, bool hostless) const {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        const __m128i lower = _mm_or_si128(here, _mm_set1_epi8(0x20));
        const auto is = [&](std::size_t i) { return _mm_cmpeq_epi8(lower, busy_letters_[i]); };
        const __m128i busy =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(is(0), is(1)), _mm_or_si128(is(2), is(3))),
                         _mm_or_si128(_mm_or_si128(is(4), is(5)), _mm_or_si128(is(6), is(7))));
        // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
        const __m128i continuation = _mm_cmplt_epi8(here, _mm_set1_epi8(-64));
        const __m128i space = _mm_cmpeq_epi8(here, _mm_set1_epi8(' '));
        __m128i letters = _mm_andnot_si128(busy, in_range(lower, 'a', 26));
        if (!hostless)
            letters = _mm_and_si128(
                letters, token(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes - 1))));
        const __m128i pass = _mm_or_si128(
            _mm_and_si128(continuation, continuations_),
            _mm_or_si128(_mm_and_si128(space, spaces_), _mm_and_si128(letters, letters_)));
        return ~static_cast<unsigned>(_mm_movemask_epi8(pass)) & 0xFFFFu;
    }

private:
    static __m128i all_or_none(bool set) { return _mm_set1_epi8(set ? -1 : 0); }

    // Whether each byte is from `low` to `low + count - 1`, compared without sign.
    static __m128i in_range(__m128i bytes, char low, char count) {
        const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))),
                              offset);
    }

    static __m128i letter(__m128i bytes) {
        return in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    }

    // The bytes of continues_token: letters, digits and "-./:@", with "-./0-9:" in one range.
    static __m128i token(__m128i bytes) {
        return _mm_or_si128(_mm_or_si128(letter(bytes), in_range(bytes, '-', ':' - '-' + 1)),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('@')));
    }

    __m128i continuations_;
    __m128i spaces_;
    __m128i letters_;
    __m128i busy_letters_[std::tuple_size_v<decltype(KeywordTable::Passable::busy_letters)>];
};
#endif

// The place of the lowest bit set in `bits`, which is not 0.
int lowest_bit(unsigned bits) {
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    int at = 0;
    for (; (bits & 1u) == 0; bits >>= 1)
        ++at;
    return at;
#endif
}

// Whether the character at `at` may be one that normalized_digits changes: a full-width or an
// Arabic-Indic digit, or a zero-width character. Most full-width characters and punctuation are
// neither.
bool changes_digits(std::string_view text, std::size_t at) {
    const std::size_t left = text.size() - at;
    if (left < 2)
        return false;
    const auto byte = [&](std::size_t i) -> unsigned {
        return static_cast<unsigned char>(text[at + i]);
    };
    const unsigned lead = byte(0), second = byte(1);
    if (lead == 0xD9 || lead == 0xDB)
        return second - (lead == 0xD9 ? 0xA0u : 0xB0u) < 10;
    if (left < 3)
        return false;
    const unsigned third = byte(2);
    if (lead == 0xEF)
        return (second == 0xBC && third - 0x90 < 10) || (second == 0xBB && third == 0xBF);
    return lead == 0xE2 &&
           ((second == 0x80 && third - 0x8B < 3) || (second == 0x81 && third == 0xA0));
}

// What the finder looks at in a text, in text order.
struct Scan {
    std::vector<Span> runs;   // of ASCII digits
    std::vector<Span> phones; // from their "+"
    std::vector<Span> urls;
    KeywordPlaces keywords;
    bool other_digits = false; // stopped at a character that normalized_digits changes
};

// Digit runs, phone numbers, URLs and keywords in one pass, sixteen bytes at a time: the bytes
// that may start something are picked out by compares where the processor has them, and of
// those, a byte that can start none costs a look or two at a table.
class Scanner {
public:
    // With `other_digits`, the scan stops at the first character that normalized_digits changes,
    // and says so.
    Scanner(std::string_view text, const KeywordTable &keywords, bool other_digits)
        : text_(text), keywords_(keywords), other_digits_(other_digits) {
        // A long text's runs and phone numbers are not copied each time they outgrow their
        // room, which would touch fresh memory at each copy: each takes two bytes at least. Room
        // that is reserved and not used is never touched.
        if (text.size() >= 64 * 1024) {
            found_.runs.reserve(text.size() / 2 + 1);
            found_.phones.reserve(text.size() / 2 + 1);
        }
    }

    Scan scan() && {
#ifdef __SSE2__
        const PassFilter filter(keywords_.passable());
        HostRun hosts; // ahead of the block
#endif
        // Kept here rather than read through `this` after each call.
        const std::string_view text = text_;
        const KeywordTable &keywords = keywords_;
        // The first block has no byte before it, and the last may be short.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t block = at;
            const std::size_t left = text.size() - block;
            unsigned looks = left >= 16 ? 0xFFFFu : (1u << left) - 1;
#ifdef __SSE2__
            if (block > 0 && left >= 16) {
                if (hosts.slash < block)
                    hosts = host_run_from(text, block);
                looks = filter.looks(text.data() + block, block + 16 <= hosts.start);
            }
#endif
            while (looks != 0) {
                const std::size_t next = block + static_cast<unsigned>(lowest_bit(looks));
                looks &= looks - 1;
                // Most bytes looked at in Chinese text, decided here without the rest.
                if (keywords.kind(static_cast<unsigned char>(text[next])) ==
                    KeywordTable::keyword_only) {
                    if (keywords.may_start_at(text, next) && next >= url_until_)
                        keyword_at(next);
                    continue;
                }
                if (const std::size_t last = visit(next); last != next) {
                    const std::size_t passed = last + 1 - block;
                    looks = passed < 16 ? looks & (~0u << passed) : 0;
                    at = last + 1;
                }
            }
            at = std::max(at, block + 16);
        }
        return std::move(found_);
    }

private:
    // Looks at the byte at `at` and gives the last byte that it has looked at: the end of a run
    // of digits, where neither a URL nor, mostly, a keyword can start. Out of the loop above,
    // which keeps its few values in registers so.
    [[gnu::noinline]] std::size_t visit(std::size_t at) {
        // Most of plain text: bytes that start nothing, and those inside a word, told apart
        // before the registers of the rest are saved.
        const KeywordTable::Kind kind = keywords_.kind(static_cast<unsigned char>(text_[at]));
        if (kind == KeywordTable::quiet ||
            (kind == KeywordTable::token_start_only && at > 0 && continues_token(text_[at - 1])))
            return at;
        return visit_busy(at);
    }

    [[gnu::noinline]] std::size_t visit_busy(std::size_t at) {
        const std::string_view text = text_;
        const auto c = static_cast<unsigned char>(text[at]);
        const unsigned char classes = byte_classes[c];
        if ((classes & other_digits_lead) && other_digits_ && changes_digits(text, at)) {
            found_.other_digits = true;
            return text.size() - 1;
        }
        std::size_t run_end = at;
        if ((classes & digit_byte) && (at == 0 || !ascii::is_digit(text[at - 1]))) {
            run_end = at + 1;
            while (run_end < text.size() && ascii::is_digit(text[run_end]))
                ++run_end;
            found_.runs.push_back({at, run_end});
        }
        if (classes & (plus_byte | full_width_lead)) {
            const bool plus = classes & plus_byte;
            // Only 0xEF is a full_width_lead; "＋" is EF BC 8B.
            if (plus ||
                (text.size() - at >= 3 && text[at + 1] == '\xBC' && text[at + 2] == '\x8B')) {
                const std::size_t end = phone_number_end(text, at, at + (plus ? 1 : 3));
                if (end != at)
                    found_.phones.push_back({at, end});
            }
        }
        if (at < url_until_)
            return at;
        if ((classes & host_byte) &&
            ((c | 0x20) == 'h' || at == 0 || !continues_token(text[at - 1]))) {
            if (hosts_.slash < at)
                hosts_ = host_run_from(text, at);
            const std::size_t slash = hosts_.start <= at ? hosts_.slash : text.size();
            if (const std::size_t end = url_end(text, at, slash); end != at) {
                found_.urls.push_back({at, end});
                url_until_ = end;
                return at;
            }
        }
        if (run_end > at + 1 && !keywords_.any_starts_with_digit())
            return run_end - 1;
        if (keywords_.may_start_with(c) && keywords_.may_start_at(text, at))
            keyword_at(at);
        return at;
    }

    [[gnu::noinline]] void keyword_at(std::size_t at) {
        if (!keywords_.may_start_with_three(text_, at))
            return;
        keywords_.match(text_, at, [&](std::size_t end) {
            found_.keywords.spans.push_back({at, end});
            found_.keywords.longest = std::max(found_.keywords.longest, end - at);
        });
    }

    const std::string_view text_;
    const KeywordTable &keywords_;
    Scan found_;
    std::size_t url_until_ = 0;
    HostRun hosts_; // ahead of the last place a URL was looked for
    const bool other_digits_;
};

Scan scan(std::string_view text, const KeywordTable &keywords, bool other_digits) {
    return Scanner(text, keywords, other_digits).scan();
}

// --- Candidates --------------------------------------------------------------------------------

struct Candidate {
    Span span;            // from its first digit to its last
    unsigned char length; // of its code, 4 to 8
    bool year;
    bool spaced = false; // single digits, a code only next to a keyword
};

// The code of a candidate: its digits without the separator between its groups.
std::string code_of(std::string_view text, const Candidate &candidate) {
    std::string code;
    code.reserve(candidate.length);
    for (std::size_t at = candidate.span.begin; at < candidate.span.end; ++at)
        if (ascii::is_alnum(text[at]))
            code += text[at];
    return code;
}

// The one byte between two runs, or 0 when they are not that close. A phone number of 9 digits
// or more stands on its own, and so does a number that a line break or a tab ends.
char joint(std::string_view text, const Span &left, const Span &right) {
    const bool long_run = left.end - left.begin >= 9 || right.end - right.begin >= 9;
    if (right.begin != left.end + 1 || long_run)
        return '\0';
    const char between = text[left.end];
    return between != ' ' && ascii::is_space(between) ? '\0' : between;
}

const WordList &currency_before() {
    static const WordList list(currency_before_words);
    return list;
}

const WordList &currency_after() {
    static const WordList list(currency_after_words);
    return list;
}

const WordList &time_unit_after() {
    static const WordList list(time_unit_after_words);
    return list;
}

const WordList &other_number_before() {
    static const WordList list(other_number_before_words);
    return list;
}

// Whether the number in `span` is something else than a code by what stands around it.
bool is_other_number(std::string_view text, const Span &span, const std::vector<Span> &phones) {
    const char32_t before = utf8::decode_before(text, span.begin).code_point;
    const char32_t after = decode_after(text, span.end).code_point;
    return inside(phones, span.begin) || is_word_letter(before) || is_word_letter(after) ||
           masked_or_numbered(before) || word_before(text, span.begin, currency_before(), false) ||
           word_after(text, span.end, currency_after()) ||
           word_after(text, span.end, time_unit_after()) ||
           word_before(text, span.begin, other_number_before(), true);
}

bool is_year(std::string_view digits) {
    return digits.size() == 4 && (digits.substr(0, 2) == "19" || digits.substr(0, 2) == "20");
}

// The numbers of the text that may be codes by their digits, in text order; what stands around
// them is weighed later (is_other_number).
std::vector<Candidate> find_candidates(std::string_view text, const Scan &scan) {
    const std::vector<Span> &runs = scan.runs;
    const auto length = [](const Span &span) { return span.end - span.begin; };

    // Runs joined by one byte: a time, date, amount, phone number or a code in two groups.
    // Paired with the next run; the first and the other digits of single digits spaced apart.
    enum : unsigned char { excluded = 1, paired = 2, spaced = 4, spaced_on = 8 };
    std::vector<unsigned char> marks(runs.size(), 0);
    for (std::size_t i = 0; i < runs.size();) {
        const char sep = i + 1 < runs.size() ? joint(text, runs[i], runs[i + 1]) : '\0';
        if (sep == '\0') {
            ++i;
            continue;
        }
        if (sep != '-' && sep != ' ') {
            marks[i] |= excluded;
            marks[i + 1] |= excluded;
            ++i;
            continue;
        }
        std::size_t last = i + 1;
        std::size_t digits = length(runs[i]) + length(runs[i + 1]);
        while (last + 1 < runs.size() && joint(text, runs[last], runs[last + 1]) == sep) {
            ++last;
            digits += length(runs[last]);
        }
        const auto pairs_with_next = [&](std::size_t k) {
            const std::size_t group = length(runs[k]);
            return (group == 3 || group == 4) && length(runs[k + 1]) == group;
        };
        if (sep == ' ' && digits < 9 && digits == last - i + 1 && digits >= 4) {
            marks[i] |= spaced;
            for (std::size_t k = i + 1; k <= last; ++k)
                marks[k] |= spaced_on;
        } else if (sep == '-' ? last == i + 1 && pairs_with_next(i) : digits < 9) {
            for (std::size_t k = i; k < last; ++k)
                if (pairs_with_next(k))
                    marks[k++] |= paired;
        } else {
            for (std::size_t k = i; k <= last; ++k)
                marks[k] |= excluded;
        }
        i = last;
    }

    std::vector<Candidate> candidates;
    candidates.reserve(runs.size());
    auto url = scan.urls.begin();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        while (url != scan.urls.end() && url->end <= runs[i].begin)
            ++url;
        if ((marks[i] & excluded) || (url != scan.urls.end() && url->begin <= runs[i].begin))
            continue;
        Candidate candidate{runs[i], 0, false};
        Offset digits = length(runs[i]);
        if (marks[i] & spaced) {
            candidate.spaced = true;
            while (i + 1 < runs.size() && (marks[i + 1] & spaced_on)) {
                ++i;
                ++digits;
            }
            candidate.span.end = runs[i].end;
        } else if (marks[i] & paired) {
            if (marks[i + 1] & excluded)
                continue;
            candidate.span.end = runs[i + 1].end;
            digits += length(runs[i + 1]);
            ++i;
        } else {
            candidate.year = is_year(text.substr(candidate.span.begin, digits));
        }
        if (digits < 4 || digits > 8)
            continue;
        candidate.length = static_cast<unsigned char>(digits);
        candidates.push_back(candidate);
    }
    return candidates;
}

// Words after a code, in its sentence, that say it no longer holds ("The code 1234 you entered
// is wrong"): a code that comes later replaces it.
constexpr std::string_view retiring_after_words[]{
    "is wrong",   "was wrong",     "is incorrect",       "was incorrect",
    "is invalid", "was invalid",   "is no longer valid", "has expired",
    "was used",   "has been used", "already used",       "错误",
    "不正确",     "已失效",        "已经失效",           "已过期",
    "已经过期",   "已使用",        "已被使用",           "已作废"};

const WordList &retiring_after() {
    static const WordList list(retiring_after_words);
    return list;
}

// Whether words of retiring_after follow the candidate in its sentence, with no digits between.
bool retired(std::string_view text, const Span &span) {
    const WordList &words = retiring_after();
    std::size_t at = span.end;
    for (std::size_t count = 0; at < text.size() && count < keyword_reach; ++count) {
        if (words.may_start_with(text[at]) &&
            !is_word_letter(utf8::decode_before(text, at).code_point) && words.starts_at(text, at))
            return true;
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            if (ascii::is_digit(text[at]) || is_break(static_cast<char32_t>(text[at]), true))
                return false;
            ++at;
            continue;
        }
        const Decoded c = utf8::decode(text.substr(at));
        if ((c.code_point >= '0' && c.code_point <= '9') || is_break(c.code_point, true))
            return false;
        at += c.length;
    }
    return false;
}

// Whether a candidate stands: no other number by what is around it, and not replaced by a later
// one. Asked only of the candidates that the choice comes to, and each worked out at most once.
class Standing {
public:
    Standing(std::string_view text, const std::vector<Candidate> &candidates,
             const std::vector<Span> &phones)
        : text_(text), candidates_(candidates), phones_(phones), known_(candidates.size(), 0) {}

    bool operator()(std::size_t i) const {
        if (known(i, stands_at) == unknown)
            keep(i, stands_at,
                 valid(i) && (last_valid(i) || !retired(text_, candidates_[i].span)) ? yes : no);
        return known(i, stands_at) == yes;
    }

private:
    enum : unsigned char { unknown, yes, no };
    // Both answers of a candidate in one byte: whether it is valid, and whether it stands.
    enum : unsigned { valid_at = 0, stands_at = 2 };

    unsigned known(std::size_t i, unsigned at) const { return (known_[i] >> at) & 3u; }
    void keep(std::size_t i, unsigned at, unsigned answer) const {
        known_[i] = static_cast<unsigned char>(known_[i] | answer << at);
    }

    bool valid(std::size_t i) const {
        if (known(i, valid_at) == unknown)
            keep(i, valid_at, is_other_number(text_, candidates_[i].span, phones_) ? no : yes);
        return known(i, valid_at) == yes;
    }

    bool last_valid(std::size_t i) const {
        for (std::size_t later = i + 1; later < candidates_.size(); ++later)
            if (valid(later))
                return false;
        return true;
    }

    std::string_view text_;
    const std::vector<Candidate> &candidates_;
    const std::vector<Span> &phones_;
    mutable std::vector<unsigned char> known_;
};

enum class Tie { none, after, before };

// How a keyword ties to the candidate: one before it beats one after it. The nearest keyword on
// each side is the one to try, as a farther one has all of its gap and more.
Tie keyword_tie(std::string_view text, const Span &span, const KeywordPlaces &keywords) {
    if (const std::optional<std::size_t> end = keywords.last_end_by(span.begin);
        end && ties(text.substr(*end, span.begin - *end), false))
        return Tie::before;
    const auto after =
        std::lower_bound(keywords.spans.begin(), keywords.spans.end(), span.end,
                         [](const Span &keyword, std::size_t at) { return keyword.begin < at; });
    if (after != keywords.spans.end() && ties(text.substr(span.end, after->begin - span.end), true))
        return Tie::after;
    return Tie::none;
}

// The candidate tied to a keyword: one before it beats one after it, then any number beats a
// year, then the first in the text wins.
const Candidate *tied_to_keyword(std::string_view text, const std::vector<Candidate> &candidates,
                                 const Standing &standing, const KeywordPlaces &keywords) {
    const Candidate *best = nullptr;
    int best_rank = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates[i];
        const Tie tie = keyword_tie(text, candidate.span, keywords);
        if (tie == Tie::none || !standing(i))
            continue;
        const int rank = (tie == Tie::before ? 2 : 0) + (candidate.year ? 0 : 1);
        if (best == nullptr || rank > best_rank) {
            best = &candidate;
            best_rank = rank;
        }
        if (best_rank == 3)
            break;
    }
    return best;
}

// --- Codes of letters ----------------------------------------------------------------------------

bool is_code_char(char c) {
    return ascii::is_upper(c) || ascii::is_digit(c);
}

// A character that ties a run of capitals and digits to a word, a URL, an address or an amount.
bool glues(char32_t c) {
    switch (c) {
    case '@':
    case '/':
    case '\\':
    case '#':
    case '&':
    case '=':
    case '+':
    case '%':
    case '*':
    case '$':
        return true;
    default:
        return is_word_letter(c) || (c >= '0' && c <= '9');
    }
}

// The code of capitals and digits that starts at `at`, if one does: 4 to 8 of them with at least
// one of each, or two groups of 3 or of 4 joined by one hyphen, standing on their own.
std::optional<Candidate> letter_code_at(std::string_view text, std::size_t at) {
    if (at >= text.size() || !is_code_char(text[at]))
        return std::nullopt;
    const char32_t before = utf8::decode_before(text, at).code_point;
    if (at > 0 && (glues(before) || before == '.' || before == '-'))
        return std::nullopt;
    std::size_t end = at;
    while (end < text.size() && is_code_char(text[end]))
        ++end;
    std::size_t length = end - at;
    if ((length == 3 || length == 4) && end + 1 < text.size() && text[end] == '-') {
        std::size_t second = end + 1;
        while (second < text.size() && is_code_char(text[second]))
            ++second;
        if (second - end - 1 == length) {
            end = second;
            length *= 2;
        }
    }
    if (length < 4 || length > 8)
        return std::nullopt;
    const char32_t after = decode_after(text, end).code_point;
    if (glues(after) ||
        ((after == '.' || after == '-') && end + 1 < text.size() && ascii::is_alnum(text[end + 1])))
        return std::nullopt;
    const std::string_view code = text.substr(at, end - at);
    if (std::none_of(code.begin(), code.end(), ascii::is_digit) ||
        std::none_of(code.begin(), code.end(), ascii::is_upper))
        return std::nullopt;
    return Candidate{{at, end}, static_cast<unsigned char>(length), false};
}

// Words before a keyword that name another kind of code: "promo code", "order code", "barcode".
constexpr std::string_view named_code_before_words[]{
    "promo",    "promotion", "promotional", "coupon", "discount", "voucher", "gift",
    "referral", "invite",    "invitation",  "redeem", "bonus",    "offer",   "order",
    "tracking", "booking",   "reference",   "ref",    "product",  "model",   "item",
    "serial",   "part",      "zip",         "postal", "post",     "country", "area",
    "error",    "status",    "bar",         "qr",     "share",    "优惠",    "折扣",
    "兑换",     "邀请",      "礼品",        "推广",   "订单",     "商品",    "型号",
    "产品",     "活动"};

// Words that make a sentence an offer: "use code RIDE20 for 20% off".
constexpr std::string_view offer_words[]{"%",       "off",  "save", "discount", "coupon", "promo",
                                         "voucher", "deal", "sale", "优惠",     "折",     "立减",
                                         "满减",    "返现", "红包", "券",       "特价",   "促销"};

const WordList &named_code_before() {
    static const WordList list(named_code_before_words);
    return list;
}

const WordList &offers() {
    static const WordList list(offer_words);
    return list;
}

// Whether the sentence around `span` holds a word of an offer.
bool in_an_offer(std::string_view text, const Span &span) {
    constexpr std::size_t reach = 240; // bytes each way
    std::size_t from = span.begin;
    while (from > 0 && span.begin - from < reach) {
        const Decoded c = utf8::decode_before(text, from);
        if (is_break(c.code_point, true) &&
            !(c.code_point == '.' && from < text.size() && ascii::is_alnum(text[from])))
            break;
        from -= c.length;
    }
    const WordList &words = offers();
    for (std::size_t at = from; at < text.size() && (at < span.end || at - span.end < reach);) {
        if (at >= span.end) {
            const char32_t c = utf8::decode(text.substr(at)).code_point;
            if (is_break(c, true) &&
                !(c == '.' && at + 1 < text.size() && ascii::is_alnum(text[at + 1])))
                break;
        }
        if (words.may_start_with(text[at]) &&
            !is_word_letter(utf8::decode_before(text, at).code_point) && words.starts_at(text, at))
            return true;
        at += utf8::decode(text.substr(at)).length;
    }
    return false;
}

// Words between a keyword and the code of letters after it: "code is K4T9WZ", "验证码为R8M2QD".
constexpr std::string_view linking_words[]{"is",  "are", "was", "为",  "是", "lautet",
                                           "est", "es",  "é",   "ist", "は", "là"};

const WordList &linking() {
    static const WordList list(linking_words);
    return list;
}

bool is_gap_mark(char32_t c) {
    switch (c) {
    case ' ':
    case ':':
    case '=':
    case '"':
    case '\'':
    case '[':
    case ']':
    case '(':
    case ')':
    case 0xFF1A: // ：
    case 0x201C: // “
    case 0x201D: // ”
    case 0x300C: // 「
    case 0x300D: // 」
    case 0x3010: // 【
    case 0x3011: // 】
    case 0xFF08: // （
    case 0xFF09: // ）
        return true;
    default:
        return false;
    }
}

// Where a code of letters right after a keyword that ends at `at` would start.
std::size_t after_keyword_gap(std::string_view text, std::size_t at) {
    for (int words = 0; at < text.size();) {
        const Decoded c = utf8::decode(text.substr(at));
        if (is_gap_mark(c.code_point)) {
            at += c.length;
            continue;
        }
        if (words == 2 || !linking().starts_at(text, at))
            return at;
        for (const std::string_view word : linking_words)
            if (starts_with_ascii_case(text, at, word) &&
                (!ascii::is_alpha(word.back()) ||
                 !is_word_letter(decode_after(text, at + word.size()).code_point))) {
                at += word.size();
                break;
            }
        ++words;
    }
    return at;
}

// The code of letters whose last digit ends just before `at`, with the text up to `at` starting
// with a linking word and tying it to the keyword there: "GW7C is your code".
// It is looked for after `floor` only, the end of the keyword before, which would have found a
// code before that already.
std::optional<Candidate> letter_code_before(std::string_view text, std::size_t keyword,
                                            std::size_t floor) {
    std::size_t at = keyword;
    for (std::size_t count = 0; at > floor && count < keyword_reach; ++count) {
        const Decoded c = utf8::decode_before(text, at);
        if (c.code_point >= '0' && c.code_point <= '9')
            break;
        if (is_break(c.code_point, true))
            return std::nullopt;
        at -= c.length;
    }
    if (at == 0 || !ascii::is_digit(text[at - 1]))
        return std::nullopt;
    std::size_t start = at - 1;
    while (start > 0 && (is_code_char(text[start - 1]) ||
                         (text[start - 1] == '-' && start > 1 && is_code_char(text[start - 2]))))
        --start;
    std::optional<Candidate> code = letter_code_at(text, start);
    if (!code || code->span.end > keyword)
        return std::nullopt;
    const std::size_t link = skip_forward(text, code->span.end);
    if (link == code->span.end || !linking().starts_at(text, link) ||
        !ties(text.substr(code->span.end, keyword - code->span.end), true))
        return std::nullopt;
    return code;
}

bool names_other_code(std::string_view text, const Span &keyword) {
    return word_before(text, keyword.begin, named_code_before(), false);
}

// The code of letters next to a keyword: right after one first, then right before one, each the
// first in the text.
std::optional<Candidate> tied_letter_code(std::string_view text, const Scan &scan) {
    // A lambda rather than the function's address, so that this pass over the text is inlined.
    const auto capital = [](char c) { return ascii::is_upper(c); };
    if (scan.keywords.spans.empty() || std::none_of(text.begin(), text.end(), capital))
        return std::nullopt;
    // A code word run into capitals and digits ("PIN12", "CODE2024") is not a code of them.
    const auto holds_keyword = [&](const Span &span) {
        const auto keyword =
            std::lower_bound(scan.keywords.spans.begin(), scan.keywords.spans.end(), span.begin,
                             [](const Span &k, std::size_t at) { return k.begin < at; });
        return keyword != scan.keywords.spans.end() && keyword->begin < span.end;
    };
    const auto usable = [&](const std::optional<Candidate> &code, const Span &keyword) {
        return code && !inside(scan.urls, code->span.begin) && !holds_keyword(code->span) &&
               !names_other_code(text, keyword) && !in_an_offer(text, code->span);
    };
    for (const Span &keyword : scan.keywords.spans) {
        const std::optional<Candidate> code =
            letter_code_at(text, after_keyword_gap(text, keyword.end));
        if (usable(code, keyword))
            return code;
    }
    std::size_t floor = 0;
    for (const Span &keyword : scan.keywords.spans) {
        const std::optional<Candidate> code =
            letter_code_before(text, keyword.begin, std::min<std::size_t>(floor, keyword.begin));
        if (usable(code, keyword))
            return code;
        floor = std::max<std::size_t>(floor, keyword.end);
    }
    return std::nullopt;
}

// Whether a character of this lead byte may be one that normalized_digits changes.
constexpr std::array<bool, 256> normalized_leads = [] {
    std::array<bool, 256> leads{};
    leads[0xEF] = true; // full-width digits, U+FEFF
    leads[0xD9] = true; // Arabic-Indic digits
    leads[0xDB] = true; // Extended Arabic-Indic digits
    leads[0xE2] = true; // U+200B to U+200D, U+2060
    return leads;
}();

// Of the 16 bytes at `bytes`, those that are one of normalized_leads, one bit each: in ASCII and
// most of Chinese there is none.
unsigned normalized_leads_in(const char *bytes) {
#ifdef __SSE2__
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const auto is = [&](unsigned char byte) {
        return _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(byte)));
    };
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(is(0xEF), is(0xD9)), _mm_or_si128(is(0xDB), is(0xE2)))));
#else
    // Eight bytes at a time, each compared as a whole word at once.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    unsigned leads = 0;
    for (unsigned half = 0; half < 16; half += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + half, 8);
        const auto holds = [&](unsigned char byte) {
            const std::uint64_t equal = word ^ (ones * byte); // a zero byte where it stands
            return (equal - ones) & ~equal & (ones * 0x80);
        };
        if ((word & 0x8080808080808080u) == 0 ||
            (holds(0xEF) | holds(0xD9) | holds(0xDB) | holds(0xE2)) == 0)
            continue;
        for (unsigned i = half; i < half + 8; ++i)
            if (normalized_leads[static_cast<unsigned char>(bytes[i])])
                leads |= 1u << i;
    }
    return leads;
#endif
}

int digit_of(char32_t c) {
    for (const char32_t zero : {U'\uFF10', U'\u0660', U'\u06F0'})
        if (c >= zero && c <= zero + 9)
            return static_cast<int>(c - zero);
    return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
}

bool is_zero_width(char32_t c) {
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Digits as the finder reads them: full-width and Arabic-Indic digits as ASCII ones, and the
// zero-width characters that split a run of digits left out, so that "４８２１" and "48\u200B21"
// are 4821. Elsewhere the text is kept as it is; a text with nothing to change is not copied.
std::string_view normalized_digits(std::string_view text, std::string &out) {
    std::size_t copied = 0;      // the bytes of `text` before it are in `out`
    std::size_t digit_until = 0; // the end of the last digit of another form
    // Gives the first byte after what it has read from `at`, a lead byte.
    const auto normalize = [&](std::size_t at) -> std::size_t {
        if (!changes_digits(text, at))
            return at + 1;
        const Decoded c = utf8::decode(text.substr(at));
        if (const int digit = digit_of(c.code_point); digit >= 0) {
            out.append(text.substr(copied, at - copied));
            out += static_cast<char>('0' + digit);
            copied = at + c.length;
            digit_until = copied;
        } else if (is_zero_width(c.code_point)) {
            std::size_t end = at + c.length;
            while (end < text.size() && is_zero_width(utf8::decode(text.substr(end)).code_point))
                end += utf8::decode(text.substr(end)).length;
            const bool after_digit = at > 0 && (ascii::is_digit(text[at - 1]) || digit_until == at);
            if (after_digit && end < text.size() &&
                digit_of(utf8::decode(text.substr(end)).code_point) >= 0) {
                out.append(text.substr(copied, at - copied));
                copied = end;
            }
            return end;
        }
        return at + c.length;
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t block = at;
        unsigned leads = 0;
        if (text.size() - block >= 16) {
            leads = normalized_leads_in(text.data() + block);
        } else {
            for (std::size_t i = block; i < text.size(); ++i)
                if (normalized_leads[static_cast<unsigned char>(text[i])])
                    leads |= 1u << (i - block);
        }
        for (; leads != 0; leads &= leads - 1)
            if (const std::size_t next = block + static_cast<unsigned>(lowest_bit(leads));
                next >= at)
                at = normalize(next);
        at = std::max(at, block + 16);
    }
    if (copied == 0)
        return text;
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> find_in(std::string_view text, const Scan &found) {
    const std::vector<Candidate> candidates = find_candidates(text, found);
    const Standing standing(text, candidates, found.phones);
    if (const Candidate *tied = tied_to_keyword(text, candidates, standing, found.keywords))
        return code_of(text, *tied);
    if (const std::optional<Candidate> letters = tied_letter_code(text, found))
        return code_of(text, *letters);

    // Without a keyword, a year is taken for a year.
    const Candidate *first = nullptr;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates[i];
        if (candidate.year || candidate.spaced || !standing(i))
            continue;
        if (candidate.length == 6)
            return code_of(text, candidate);
        if (first == nullptr)
            first = &candidate;
    }
    if (first != nullptr)
        return code_of(text, *first);
    for (const Span &url : found.urls)
        if (std::optional<std::string> code =
                query_code(text.substr(url.begin, url.end - url.begin)))
            return code;
    return std::nullopt;
}

} // namespace

CodeFinder::CodeFinder(const std::vector<std::string> &own_words)
    : keywords_(own_words.empty() ? builtin_keywords()
                                  : std::make_shared<const KeywordTable>(own_words)) {}

std::optional<std::string> CodeFinder::find(std::string_view text) const {
    text = text.substr(0, longest_text);
    // Most texts hold no digits of another form and are read as they are; the others are read
    // again once those digits are ASCII ones.
    if (Scan found = scan(text, *keywords_, true); !found.other_digits)
        return find_in(text, found);
    std::string normalized;
    const std::string_view digits = normalized_digits(text, normalized);
    return find_in(digits, scan(digits, *keywords_, false));
}

std::optional<std::string> find_one_time_code(std::string_view text) {
    static const CodeFinder builtin;
    return builtin.find(text);
}

} // namespace site
