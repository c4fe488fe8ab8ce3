#include "one_time_code.h"

#include "ascii.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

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
    return ascii::equals_ignoring_case(text.substr(at, word.size()), word);
}

bool ends_with_ascii_case(std::string_view text, std::size_t at, std::string_view word) {
    return at >= word.size() && starts_with_ascii_case(text, at - word.size(), word);
}

// --- Words around a number ---------------------------------------------------------------------

// The start of the text before `at` without the spaces (and, with `colons`, colons) that end it.
std::size_t skip_back(std::string_view text, std::size_t at, bool colons) {
    for (;;) {
        if (at > 0 && (text[at - 1] == ' ' || (colons && text[at - 1] == ':'))) {
            --at;
        } else if (colons && ends_with_ascii_case(text, at, "：")) {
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

// Whether one of `words` ends at `at`; a word that starts with an ASCII letter must start a word.
bool word_ends_at(std::string_view text, std::size_t at, const std::string_view *words,
                  std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];
        if (!ends_with_ascii_case(text, at, word))
            continue;
        const std::size_t start = at - word.size();
        if (!ascii::is_alpha(word.front()) ||
            !is_word_letter(utf8::decode_before(text, start).code_point))
            return true;
    }
    return false;
}

// Whether one of `words` starts at `at`; a word that ends with an ASCII letter must end a word.
bool word_starts_at(std::string_view text, std::size_t at, const std::string_view *words,
                    std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];
        if (!starts_with_ascii_case(text, at, word))
            continue;
        if (!ascii::is_alpha(word.back()) ||
            !is_word_letter(decode_after(text, at + word.size()).code_point))
            return true;
    }
    return false;
}

template <std::size_t N>
bool word_before(std::string_view text, std::size_t at, const std::string_view (&words)[N],
                 bool colons) {
    return word_ends_at(text, skip_back(text, at, colons), words, N);
}

template <std::size_t N>
bool word_after(std::string_view text, std::size_t at, const std::string_view (&words)[N]) {
    return word_starts_at(text, skip_forward(text, at), words, N);
}

// The source is UTF-8, and so are its string literals.
constexpr std::string_view currency_before[]{"$",   "¥",   "￥",  "€",      "£",    "₹",   "₽",
                                             "₩",   "₫",   "฿",   "usd",    "eur",  "gbp", "rmb",
                                             "cny", "hkd", "jpy", "inr",    "rs",   "rs.", "rp",
                                             "rm",  "sgd", "myr", "人民币", "金额", "余额"};

constexpr std::string_view currency_after[]{"元",  "块",  "圆",  "円",  "원",   "万",
                                            "€",   "₽", "₫",   "%",   "руб",  "usd",
                                            "eur", "gbp", "rmb", "cny", "yuan", "dollars"};

// A date or a time of day.
constexpr std::string_view time_unit_after[]{"年", "月", "日", "时", "時", "点", "分", "秒"};

// Card and account numbers and tails, phone numbers, postcodes, and the numbers of orders,
// tickets and the like.
constexpr std::string_view other_number_before[]{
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
    bool starts_word; // must not follow an ASCII letter
    bool ends_word;   // must not be followed by an ASCII letter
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

struct Span {
    std::size_t begin;
    std::size_t end;
};

bool inside(const std::vector<Span> &spans, std::size_t at) {
    const auto next =
        std::upper_bound(spans.begin(), spans.end(), at,
                         [](std::size_t x, const Span &span) { return x < span.begin; });
    return next != spans.begin() && at < std::prev(next)->end;
}

// Whether a keyword may start with the byte, in either case.
const std::array<bool, 256> &keyword_starts() {
    static const std::array<bool, 256> starts = [] {
        std::array<bool, 256> table{};
        for (const Keyword &keyword : keywords) {
            const char first = keyword.text.front();
            table[static_cast<unsigned char>(ascii::to_lower(first))] = true;
            if (ascii::is_alpha(first))
                table[static_cast<unsigned char>(ascii::to_lower(first) - 'a' + 'A')] = true;
        }
        return table;
    }();
    return starts;
}

// Every keyword outside the URLs, by where it starts.
std::vector<Span> find_keywords(std::string_view text, const std::vector<Span> &urls) {
    const std::array<bool, 256> &starts = keyword_starts();
    std::vector<Span> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!starts[static_cast<unsigned char>(text[at])] || inside(urls, at))
            continue;
        for (const Keyword &keyword : keywords) {
            if (!starts_with_ascii_case(text, at, keyword.text))
                continue;
            const std::size_t end = at + keyword.text.size();
            if (keyword.starts_word && is_word_letter(utf8::decode_before(text, at).code_point))
                continue;
            if (keyword.ends_word && ascii::is_alpha(end < text.size() ? text[end] : '\0'))
                continue;
            found.push_back({at, end});
        }
    }
    return found;
}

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

bool is_host_byte(char c) {
    return ascii::is_alnum(c) || c == '-' || c == '.';
}

// The end of a host name with a path that starts at `at` ("t.me/login"), or `at`.
std::size_t bare_host_end(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_host_byte(text[end]))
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

std::vector<Span> find_urls(std::string_view text) {
    std::vector<Span> urls;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_token = at == 0 || !(is_host_byte(text[at - 1]) || text[at - 1] == '/' ||
                                               text[at - 1] == '@' || text[at - 1] == ':');
        const bool url = starts_with_ascii_case(text, at, "http://") ||
                         starts_with_ascii_case(text, at, "https://") ||
                         (starts_token && (starts_with_ascii_case(text, at, "www.") ||
                                           bare_host_end(text, at) != at));
        if (!url)
            continue;
        std::size_t end = at;
        while (end < text.size() && is_url_byte(text[end]))
            ++end;
        urls.push_back({at, end});
        at = end;
    }
    return urls;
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

// From a "+" before a digit over the digits, spaces, hyphens, dots and brackets of a phone
// number: "+1 (650) 555-0199".
std::vector<Span> find_international_numbers(std::string_view text) {
    std::vector<Span> numbers;
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::size_t start = at + 1;
        if (text[at] != '+') {
            if (!starts_with_ascii_case(text, at, "＋"))
                continue;
            start = at + 3;
        }
        std::size_t end = start;
        std::size_t digits_end = start;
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
        if (digits_end > start) {
            numbers.push_back({at, digits_end});
            at = digits_end - 1;
        }
    }
    return numbers;
}

// --- Candidates --------------------------------------------------------------------------------

struct Candidate {
    Span span;
    std::string digits;
    bool year;
};

std::vector<Span> digit_runs(std::string_view text) {
    std::vector<Span> runs;
    for (std::size_t at = 0; at < text.size();) {
        if (!ascii::is_digit(text[at])) {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && ascii::is_digit(text[at]))
            ++at;
        runs.push_back({begin, at});
    }
    return runs;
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

// Whether the number in `span` is something else than a code by what stands around it.
bool is_other_number(std::string_view text, const Span &span, const std::vector<Span> &phones) {
    const char32_t before = utf8::decode_before(text, span.begin).code_point;
    const char32_t after = decode_after(text, span.end).code_point;
    return inside(phones, span.begin) || is_word_letter(before) || is_word_letter(after) ||
           masked_or_numbered(before) || word_before(text, span.begin, currency_before, false) ||
           word_after(text, span.end, currency_after) ||
           word_after(text, span.end, time_unit_after) ||
           word_before(text, span.begin, other_number_before, true);
}

bool is_year(std::string_view digits) {
    return digits.size() == 4 && (digits.substr(0, 2) == "19" || digits.substr(0, 2) == "20");
}

// The numbers of the text that may be codes, in text order.
std::vector<Candidate> find_candidates(std::string_view text, const std::vector<Span> &urls) {
    const std::vector<Span> runs = digit_runs(text);
    const std::vector<Span> phones = find_international_numbers(text);
    const auto length = [](const Span &span) { return span.end - span.begin; };

    // Runs joined by one byte: a time, date, amount, phone number or a code in two groups.
    std::vector<bool> excluded(runs.size(), false);
    std::vector<bool> paired(runs.size(), false); // with the next run
    for (std::size_t i = 0; i < runs.size();) {
        const char sep = i + 1 < runs.size() ? joint(text, runs[i], runs[i + 1]) : '\0';
        if (sep == '\0') {
            ++i;
            continue;
        }
        if (sep != '-' && sep != ' ') {
            excluded[i] = excluded[i + 1] = true;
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
        if (sep == '-' ? last == i + 1 && pairs_with_next(i) : digits < 9) {
            for (std::size_t k = i; k < last; ++k)
                if (pairs_with_next(k))
                    paired[k++] = true;
        } else {
            for (std::size_t k = i; k <= last; ++k)
                excluded[k] = true;
        }
        i = last;
    }

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (excluded[i] || inside(urls, runs[i].begin))
            continue;
        Candidate candidate{runs[i], std::string(text.substr(runs[i].begin, length(runs[i]))),
                            false};
        if (paired[i]) {
            if (excluded[i + 1])
                continue;
            candidate.span.end = runs[i + 1].end;
            candidate.digits += text.substr(runs[i + 1].begin, length(runs[i + 1]));
            ++i;
        } else {
            candidate.year = is_year(candidate.digits);
        }
        if (candidate.digits.size() < 4 || candidate.digits.size() > 8 ||
            is_other_number(text, candidate.span, phones))
            continue;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Words after a code, in its sentence, that say it no longer holds ("The code 1234 you entered
// is wrong"): a code that comes later replaces it.
constexpr std::string_view retiring_after[]{
    "is wrong",   "was wrong",     "is incorrect",       "was incorrect",
    "is invalid", "was invalid",   "is no longer valid", "has expired",
    "was used",   "has been used", "already used",       "错误",
    "不正确",     "已失效",        "已经失效",           "已过期",
    "已经过期",   "已使用",        "已被使用",           "已作废"};

// Whether a word of retiring_after may start with the byte, in either case.
const std::array<bool, 256> &retiring_starts() {
    static const std::array<bool, 256> starts = [] {
        std::array<bool, 256> table{};
        for (const std::string_view word : retiring_after) {
            table[static_cast<unsigned char>(ascii::to_lower(word.front()))] = true;
            if (ascii::is_alpha(word.front()))
                table[static_cast<unsigned char>(ascii::to_lower(word.front()) - 'a' + 'A')] = true;
        }
        return table;
    }();
    return starts;
}

// Whether words of retiring_after follow the candidate in its sentence, with no digits between.
bool retired(std::string_view text, const Span &span) {
    const std::array<bool, 256> &starts = retiring_starts();
    std::size_t at = span.end;
    for (std::size_t count = 0; at < text.size() && count < keyword_reach; ++count) {
        if (starts[static_cast<unsigned char>(text[at])] &&
            !is_word_letter(utf8::decode_before(text, at).code_point) &&
            word_starts_at(text, at, retiring_after, std::size(retiring_after)))
            return true;
        const Decoded c = utf8::decode(text.substr(at));
        if ((c.code_point >= '0' && c.code_point <= '9') || is_break(c.code_point, true))
            return false;
        at += c.length;
    }
    return false;
}

// The candidates without those that a later one replaces.
std::vector<Candidate> without_retired(std::string_view text, std::vector<Candidate> candidates) {
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i + 1 == candidates.size() || !retired(text, candidates[i].span))
            kept.push_back(std::move(candidates[i]));
    return kept;
}

enum class Tie { none, after, before };

// How a keyword ties to the candidate: one before it beats one after it.
Tie keyword_tie(std::string_view text, const Span &span, const std::vector<Span> &keywords) {
    // A tie spans at most keyword_reach code points of 4 bytes, and no keyword is longer.
    constexpr std::size_t reach = 4 * keyword_reach + 64;
    const std::size_t from = span.begin > reach ? span.begin - reach : 0;
    auto keyword = std::lower_bound(keywords.begin(), keywords.end(), from,
                                    [](const Span &k, std::size_t x) { return k.begin < x; });
    Tie tie = Tie::none;
    for (; keyword != keywords.end() && keyword->begin <= span.end + reach; ++keyword) {
        if (keyword->end <= span.begin &&
            ties(text.substr(keyword->end, span.begin - keyword->end), false))
            return Tie::before;
        if (keyword->begin >= span.end &&
            ties(text.substr(span.end, keyword->begin - span.end), true))
            tie = Tie::after;
    }
    return tie;
}

// The candidate tied to a keyword: one before it beats one after it, then any number beats a
// year, then the first in the text wins.
const Candidate *tied_to_keyword(std::string_view text, const std::vector<Candidate> &candidates,
                                 const std::vector<Span> &keywords) {
    const Candidate *best = nullptr;
    int best_rank = 0;
    for (const Candidate &candidate : candidates) {
        const Tie tie = keyword_tie(text, candidate.span, keywords);
        if (tie == Tie::none)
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

// Digits as the finder reads them: full-width and Arabic-Indic digits as ASCII ones, and the
// zero-width characters that split a run of digits left out, so that "４８２１" and "48\u200B21"
// are 4821. Elsewhere the text is kept as it is.
std::string normalized_digits(std::string_view text) {
    const auto digit_of = [](char32_t c) -> int {
        for (const char32_t zero : {U'\uFF10', U'\u0660', U'\u06F0'})
            if (c >= zero && c <= zero + 9)
                return static_cast<int>(c - zero);
        return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    };
    const auto is_zero_width = [](char32_t c) {
        return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded c = utf8::decode(text.substr(at));
        if (const int digit = digit_of(c.code_point); digit >= 0) {
            out += static_cast<char>('0' + digit);
            at += c.length;
            continue;
        }
        if (!is_zero_width(c.code_point)) {
            out.append(text.substr(at, c.length));
            at += c.length;
            continue;
        }
        std::size_t end = at + c.length;
        while (end < text.size() && is_zero_width(utf8::decode(text.substr(end)).code_point))
            end += utf8::decode(text.substr(end)).length;
        const bool between_digits = !out.empty() && ascii::is_digit(out.back()) &&
                                    end < text.size() &&
                                    digit_of(utf8::decode(text.substr(end)).code_point) >= 0;
        if (!between_digits)
            out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::optional<std::string> find_in(std::string_view text) {
    const std::vector<Span> urls = find_urls(text);
    const std::vector<Candidate> candidates = without_retired(text, find_candidates(text, urls));
    if (const Candidate *tied = tied_to_keyword(text, candidates, find_keywords(text, urls)))
        return tied->digits;

    // Without a keyword, a year is taken for a year.
    const Candidate *first = nullptr;
    for (const Candidate &candidate : candidates) {
        if (candidate.year)
            continue;
        if (candidate.digits.size() == 6)
            return candidate.digits;
        if (first == nullptr)
            first = &candidate;
    }
    if (first != nullptr)
        return first->digits;
    for (const Span &url : urls)
        if (std::optional<std::string> code =
                query_code(text.substr(url.begin, url.end - url.begin)))
            return code;
    return std::nullopt;
}

} // namespace

std::optional<std::string> find_one_time_code(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return plain ? find_in(text) : find_in(normalized_digits(text));
}

} // namespace site
