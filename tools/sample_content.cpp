/*
 * Builds the HTML pages of a small SMS site from two constant tables, one of numbers and one of
 * message wordings. A message page looks its number up with find(), and messages_for() then seeds
 * a Random from the number's text, picks wordings, fills in codes and walks a clock backwards, so
 * the same number gives the same messages on each call. The page builders set page_head, a title,
 * page_style, the body and page_tail in that order. Both markups draw on the same listings and
 * messages. The one piece of state that outlives a call is the vector behind listings(), filled on
 * first use.
 */
#include "sample_content.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace sample {
namespace {

// One number's row. The position of a row matters: it decides the list page the number is on and
// how far its newest message lies behind newest_message. The table must hold exactly as many rows
// as its declared size, because a row left out would be filled with null pointers, which find()
// would then compare with.
struct Entry {
    const char *number;
    // These texts go to the page as they stand, so the status and country that a reader gets back
    // are exactly these strings.
    const char *status;
    const char *country;
    const char *flag; // the flag picture's file name
    // Also shown on the number's card, so the card's count and the rows of its message page agree.
    // Zero gives a message page with an empty table.
    int message_count;
    // When false, messages_for() draws again until it gets a template without a line break.
    bool multiline; // whether its messages may hold line breaks
    // Counted from 0 at the newest message, so 5 empties the sixth row. The row itself stays, with
    // its number and time.
    int empty_at;   // index of a message with an empty content cell, or -1
};

// clang-format off
constexpr std::array<Entry, page_count * listings_per_page> entries{{
    {"16530021987",   "在线",   "中国",       "cn", 25, false, -1},
    {"17150348826",   "新号码", "中国",       "cn",  3, true,  -1},
    {"447700900123",  "在线",   "英国",       "gb", 12, true,  -1},
    {"12025550143",   "在线",   "美国",       "us", 18, true,  -1},
    {"33612345678",   "已使用", "法国",       "fr",  0, true,  -1},
    {"4915112345678", "在线",   "德国",       "de",  7, true,  -1},
    {"819012345678",  "新号码", "日本",       "jp",  1, true,  -1},
    {"85291234567",   "在线",   "中国香港",   "hk", 14, true,   5},
    {"79161234567",   "已使用", "俄罗斯",     "ru", 22, true,  -1},
    {"16743398210",   "在线",   "中国",       "cn",  9, true,  -1},

    {"447911123456",  "新号码", "英国",       "gb",  0, true,  -1},
    {"13105550178",   "在线",   "美国",       "us", 20, false, -1},
    {"61412345678",   "在线",   "澳大利亚",   "au",  5, true,  -1},
    {"60123456789",   "在线",   "马来西亚",   "my", 11, true,  -1},
    {"6591234567",    "已使用", "新加坡",     "sg", 16, true,  -1},
    {"85366123456",   "在线",   "中国澳门",   "mo",  4, true,  -1},
    {"886912345678",  "新号码", "中国台湾",   "tw",  2, true,  -1},
    {"821012345678",  "在线",   "韩国",       "kr", 21, true,  -1},
    {"84912345678",   "在线",   "越南",       "vn",  6, true,  -1},
    {"66812345678",   "已使用", "泰国",       "th", 13, true,  -1},

    {"919812345678",  "在线",   "印度",       "in", 19, true,  -1},
    {"639171234567",  "新号码", "菲律宾",     "ph",  8, true,  -1},
    {"6281234567890", "在线",   "印度尼西亚", "id", 10, true,  -1},
    {"5511912345678", "在线",   "巴西",       "br", 15, true,  -1},
    {"525512345678",  "已使用", "墨西哥",     "mx", 24, true,  -1},
    {"14165550192",   "在线",   "加拿大",     "ca", 17, true,  -1},
    {"34612345678",   "在线",   "西班牙",     "es",  3, true,  -1},
    {"393123456789",  "新号码", "意大利",     "it",  0, true,  -1},
    {"31612345678",   "在线",   "荷兰",       "nl",  9, true,  -1},
    {"17021504433",   "在线",   "中国",       "cn", 11, true,  -1},
}};

// "{N}" is a code of N digits, "{3-3}" two groups of three joined by a dash, "{=}" the last code.
struct Template {
    // Each "{" must have its "}", and a "{=}" needs a code before it in the same text. A plain
    // brace cannot be part of a message, since fill() takes it for the start of a field.
    const char *text;
    // Set by hand and must agree with the text: it is true where the text has a "\n". A wrong
    // false would let a line break into the messages of a number that should have none.
    bool multiline;
};

// The order and the size both steer the draws in messages_for(). Adding, removing or moving a
// template changes the messages of the listed numbers, and with them whatever was recorded from
// those pages.
constexpr std::array<Template, 22> templates{{
    {"【淘宝】您的验证码是 {6}，5分钟内有效，请勿泄露。", false},
    {"【京东】验证码：{6}，您正在登录京东账号，请勿将验证码告诉他人。", false},
    {"[WeChat] 验证码 {6}，用于微信登录，10分钟内有效。如非本人操作，请忽略本短信。", false},
    {"【支付宝】校验码{6}，您正在进行身份验证，打死不要告诉别人哦！", false},
    {"【抖音】验证码{4}，用于手机号登录，5分钟内有效，验证码提供给他人可能导致帐号被盗，请勿泄露，谨防被骗。", false},
    {"【美团】{6}（登录验证码，请完成验证），如非本人操作，请忽略本短信。", false},
    {"【哔哩哔哩】{6}为你的登录验证码，请于5分钟内填写。如非本人操作，请忽略本短信。", false},
    {"【QQ】{6}（QQ安全中心验证码）。请勿转发或告诉他人。", false},
    {"【小红书】验证码 {6}，用于登录小红书，5分钟内有效。\n请勿将验证码告知他人。", true},
    {"【拼多多】您的验证码是{6}，请在页面中输入完成验证。\n客服不会向您索要验证码，谨防诈骗。", true},
    {"Your Telegram code is {5}", false},
    {"Telegram code: {5}\nYou can also tap on this link to log in:\nhttps://t.me/login/{=}", true},
    {"G-{6} is your Google verification code.", false},
    {"<#> {6} is your Instagram code. Don't share it.", false},
    {"Your WhatsApp code: {3-3}\nDon't share this code with others", true},
    {"PayPal: {6} is your security code. Don't share your code & stay safe.", false},
    {"Your Uber code is {4}. Never share this code. Reply STOP ALL to unsubscribe.", false},
    {"Use {6} as Microsoft account security code", false},
    {"[TikTok] {6} is your verification code, valid for 5 minutes. To keep your account safe, never forward this code.", false},
    {"Your Discord verification code is: {6}", false},
    {"{6} is your Amazon OTP. Do not share it with anyone.", false},
    {"Netflix: Your code is {4}. It expires in 15 minutes.", false},
}};
// clang-format on

// splitmix64, seeded from the number so every number keeps its messages from build to build.
class Random {
public:
    // Folds the seed into the state byte by byte, so the order of the characters counts as well as
    // their values. The arithmetic is unsigned and wraps on overflow by definition, which gives
    // the same state on each platform.
    explicit Random(const std::string &seed) {
        state_ = 1469598103934665603ULL;
        // Taken as unsigned char so that a byte above 127 gives the same state whether plain char
        // is signed or not.
        for (unsigned char c : seed) {
            state_ = (state_ ^ c) * 1099511628211ULL;
        }
    }
    // The state moves on by a fixed odd step, and the shifts and multiplications scramble a copy
    // of it. The scrambled value is not fed back, so the state depends only on the seed and the
    // number of calls so far.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be above zero, since the remainder of a division by zero is
    // undefined.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// The first digit comes from 1 to 9 and the others from 0 to 9, so a code has no leading zero and
// keeps its length if read as a number: n = 6 gives 100000 to 999999. It takes one draw for each
// digit, and an n below 1 still gives one digit.
std::string digits(Random &random, int n) {
    std::string code(1, static_cast<char>('1' + random.below(9)));
    while (static_cast<int>(code.size()) < n) {
        code += static_cast<char>('0' + random.below(10));
    }
    return code;
}

// Copies the text and swaps each field for a fresh code, remembering the latest one for "{=}".
// "Telegram code: {5}" followed by a link ending in "{=}" therefore shows the same five digits
// twice. The draws come from the caller's generator, so they shift what the caller draws next.
std::string fill(const char *text, Random &random) {
    std::string out;
    std::string last;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != '{') {
            out += *p;
            continue;
        }
        // The field is what stands between the braces: "6" for "{6}".
        const std::string field(p + 1, std::string(p + 1).find('}'));
        // Moves p from "{" to the matching "}", and the loop's own step then goes past it. For
        // "{6}" the field has one character, so p moves by two.
        p += field.size() + 1;
        if (field == "=") {
            out += last;
            continue;
        }
        // Checked before the stoi below, which would read "3-3" as 3 and lose the second group.
        if (field == "3-3") {
            // The dash is kept in last, so a later "{=}" would repeat it too.
            last = digits(random, 3) + "-" + digits(random, 3);
        } else {
            // stoi throws for a field that does not start with a number, so a new kind of field
            // needs its own branch above.
            last = digits(random, std::stoi(field));
        }
        out += last;
    }
    return out;
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
std::string format_time(std::int64_t seconds) {
    // Counts days from 1 March of year 0 instead of from 1970. With years that start in March the
    // leap day falls at the end, so it does not move the months before it. The time must be zero
    // or more, because / and % round toward zero. For newest_message this gives 20805 + 719468 =
    // 740273.
    const std::int64_t z = seconds / 86400 + 719468;
    const std::int64_t secs = seconds % 86400;
    // 146097 days make 400 years, after which the calendar repeats. 740273 is 5 whole eras and day
    // 9788 of the sixth.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, to get the year within the era, 0 to 399.
    // Day 9788 gives (9788 - 6) / 365 = 26.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Day of the March-based year, from 0: 9788 - (9490 + 6) = 292.
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Five months from March have 153 days (31, 30, 31, 30, 31),
    // and the pattern repeats, so one division finds the month: (5 * 292 + 2) / 153 = 9.
    const std::int64_t mp = (5 * doy + 2) / 153;
    // Subtracts the days before that month and counts from 1: 292 - 275 + 1 = 18.
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Back to January as 1: 9 becomes 12, while 10 and 11 become January and February.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began the year before, hence the
    // added one. In the example 26 + 2000 stays 2026.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

// 2026-12-18 08:41:07 UTC; each number's newest message is a little older.
constexpr std::int64_t newest_message = 1797583267;

// Returns a pointer into the constant table, which stays valid for the whole run, or null for a
// number that is not listed. messages_for() relies on it pointing into entries to work out the
// row's index.
const Entry *find(const std::string &number) {
    for (const Entry &entry : entries) {
        if (number == entry.number) {
            return &entry;
        }
    }
    return nullptr;
}

// Each line of the content as its own text node, joined by <br>.
std::string content_html(const std::string &content) {
    std::string out;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = content.find('\n', start);
        // On the last line end is npos, and the very large length that results is cut by substr to
        // what is left.
        out += html_escape(content.substr(start, end - start));
        if (end == std::string::npos) {
            return out;
        }
        out += "<br>";
        start = end + 1;
    }
}

// Stops inside the open title element. The caller must add escaped title text next and then
// page_style, which closes it.
const char *const page_head = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1">
<title>)";

// Leaves the body element open, and page_tail closes it. Whatever a page opens in between it has
// to close itself.
const char *const page_style = R"(</title>
<link rel="stylesheet" href="/static/layui/css/layui.css" media="all">
<link rel="stylesheet" href="/static/style/admin.css" media="all">
</head>
<body class="layui-layout-body">
<div class="layui-header header">
<div class="layui-container">
<a class="logo" href="/dl/0.html"><img src="/static/images/logo.png" alt="免费接码"></a>
<ul class="layui-nav">
<li class="layui-nav-item"><a href="/dl/0.html">免费号码</a></li>
<li class="layui-nav-item"><a href="/help.html">使用帮助</a></li>
<li class="layui-nav-item"><a href="/contact.html">联系我们</a></li>
</ul>
</div>
</div>
)";

const char *const page_tail = R"(<div class="layui-footer footer">
<p>&copy; 2026 免费接码 &middot; 号码与短信均为公开信息，请勿用于注册重要账号</p>
</div>
<script src="/static/layui/layui.js"></script>
</body>
</html>
)";

} // namespace

const std::vector<Listing> &listings() {
    // Built on the first call, and C++ makes other threads wait until it is done, so server
    // handlers may call this at the same time. It is const and not changed afterwards, so
    // references and iterators into it stay valid.
    static const std::vector<Listing> all = [] {
        std::vector<Listing> out;
        for (const Entry &entry : entries) {
            out.push_back({entry.number, entry.status, entry.country});
        }
        return out;
    }();
    return all;
}

std::vector<Listing> listings_on_page(int n) {
    // Checked before the iterator arithmetic, which would be undefined outside the vector. Page 2
    // takes entries 20 to 29.
    if (n < 0 || n >= page_count) {
        return {};
    }
    const auto first = listings().begin() + n * listings_per_page;
    return {first, first + listings_per_page};
}

// One generator serves the start time, the templates, the codes and the gaps, in that order. An
// extra draw anywhere changes everything after it for that number.
std::vector<Message> messages_for(const std::string &number) {
    const Entry *entry = find(number);
    if (entry == nullptr) {
        return {};
    }
    Random random(number);
    const auto index = entry - entries.data();
    // The row's index and up to an hour drawn at random set the numbers apart: row 7 starts
    // between 2779 and 6378 seconds before newest_message.
    std::int64_t time = newest_message - index * 397 - random.below(3600);
    std::vector<Message> out;
    for (int i = 0; i < entry->message_count; ++i) {
        const Template *chosen = nullptr;
        // Draws again while the template has a line break and the number may not. This ends only
        // because the table also holds single-line templates.
        do {
            chosen = &templates[static_cast<std::size_t>(
                random.below(static_cast<int>(templates.size())))];
        } while (chosen->multiline && !entry->multiline);
        // Filled even when the content is cleared just below, so that its draws still happen and
        // changing empty_at leaves the number's other messages alone.
        std::string content = fill(chosen->text, random);
        if (i == entry->empty_at) {
            content.clear();
        }
        out.push_back({content, format_time(time)});
        // Steps back 20 to 5419 seconds. The gap is never zero, so each message is strictly older
        // than the one before it.
        time -= 20 + random.below(5400);
    }
    return out;
}

// Pages count from 0 in paths and from 1 in the text shown, so /dl/0.html is the page labelled 1.
std::string list_page_path(int n) {
    return "/dl/" + std::to_string(n) + ".html";
}

std::string message_page_path(const std::string &number) {
    return "/message/" + number + ".html";
}

std::string list_page_html(int n) {
    std::vector<Card> cards;
    for (const Listing &listing : listings_on_page(n)) {
        // Safe to dereference without a check, since listings() is made from the same table that
        // find() searches.
        const Entry &entry = *find(listing.number);
        cards.push_back({listing, entry.flag, entry.message_count});
    }
    // A page number out of range comes here with no cards, and the result is still a whole page,
    // with links to the real ones.
    return list_page_html(n, cards);
}

std::string list_page_html(int n, const std::vector<Card> &cards) {
    std::string html = page_head;
    html += "免费接收短信验证码 - 在线临时手机号码 - 第" + std::to_string(n + 1) + "页";
    html += page_style;
    html += R"(<div class="layui-container main">
<div class="layui-card notice">
<div class="layui-card-header layui-bg-cyan"><span>公告</span></div>
<div class="layui-card-body">本站号码每天更新，任何人都可以看到号码收到的短信。点击号码即可查看最新短信。</div>
</div>
<div class="layui-row layui-col-space15">
)";
    for (const Card &card : cards) {
        // Escaped once here because each is used several times below, in attributes as well as in
        // text. html_escape() covers quotes too, so one form fits both.
        const std::string number = html_escape(card.listing.number);
        const std::string country = html_escape(card.listing.country);
        html += R"(<div class="layui-col-xs12 layui-col-sm6 layui-col-md3">
<div class="layui-card">
<div class="layui-card-header"><span>)" +
                html_escape(card.listing.status) +
                R"(</span><i class="layui-icon layui-icon-cellphone"></i></div>
<div class="layui-card-body layuiadmin-card-list">
<p id=")" + number +
                R"("><a href="/message/)" + number + R"(.html">)" + number + R"(</a></p>
<p class="country"><img class="guoqi" title=")" +
                country + R"(" src="/static/images/flags/)" + card.flag + R"(.png" alt=")" +
                country + R"("> )" + country + R"(</p>
<p class="layuiadmin-card-note">已收到 )" +
                std::to_string(card.message_count) + R"( 条短信</p>
</div>
</div>
</div>
)";
    }
    html += "</div>\n<div class=\"layui-box layui-laypage layui-laypage-default\">\n";
    for (int page = 0; page < page_count; ++page) {
        // The mark for the current page goes on the link whose index equals n, so a page out of
        // range marks none.
        html += "<a href=\"" + list_page_path(page) + "\"" +
                (page == n ? " class=\"layui-laypage-curr\"" : "") + ">" +
                std::to_string(page + 1) + "</a>\n";
    }
    html += "</div>\n</div>\n";
    html += page_tail;
    return html;
}

std::string message_page_html(const std::string &number) {
    return message_page_html(number, messages_for(number));
}

// The messages are the caller's, but the country still comes from the table. A number that is not
// listed gets a heading without a country.
std::string message_page_html(const std::string &number, const std::vector<Message> &messages) {
    const std::string shown = html_escape(number);
    // Looks up the number as given, not its escaped form, since the table holds plain text.
    const Entry *entry = find(number);
    std::string html = page_head;
    html += shown + " 的短信 - 免费接收短信验证码";
    html += page_style;
    html += R"(<div class="layui-container main">
<div class="layui-card">
<div class="layui-card-header">号码 )" +
            shown + (entry != nullptr ? std::string("（") + entry->country + "）" : "") +
            R"( 最近收到的短信<a class="layui-btn layui-btn-sm" href="">刷新</a></div>
<div class="layui-card-body">
<table class="layui-table"><thead><tr><th>号码</th><th>短信内容</th><th>时间</th></tr></thead><tbody>
)";
    for (const Message &message : messages) {
        html += "<tr><td>" + shown + "</td><td>" + content_html(message.content) + "</td><td>" +
                html_escape(message.time) + "</td></tr>\n";
    }
    html += R"(</tbody></table>
</div>
</div>
<p><a href="/dl/0.html">返回号码列表</a></p>
</div>
)";
    html += page_tail;
    return html;
}

std::string other_list_page_path(int n) {
    return "/numbers?page=" + std::to_string(n);
}

std::string other_message_page_path(const std::string &number) {
    return "/sms/" + number;
}

// Shows listings without the flag or the message count of the other markup. Its element names,
// classes and data attributes are what other_markup_profile() queries, so the two must change
// together.
std::string other_list_page_html(int n) {
    std::string html = page_head;
    html += "临时手机号码 - 第" + std::to_string(n + 1) + "页";
    html += page_style;
    html += "<main>\n<h1>临时手机号码</h1>\n<ul class=\"numbers\">\n";
    for (const Listing &listing : listings_on_page(n)) {
        const std::string number = html_escape(listing.number);
        // data-number holds the bare digits, while the link text has a "+" before them. The
        // profile reads the attribute, so it gets the same number as from the other site.
        html += "<li class=\"number\" data-number=\"" + number + "\" data-status=\"" +
                html_escape(listing.status) + "\" data-country=\"" + html_escape(listing.country) +
                "\"><a href=\"" + other_message_page_path(number) + "\">+" + number + "</a> <em>" +
                html_escape(listing.status) + "</em> " + html_escape(listing.country) + "</li>\n";
    }
    html += "</ul>\n<nav>";
    for (int page = 0; page < page_count; ++page)
        html +=
            "<a href=\"" + other_list_page_path(page) + "\">" + std::to_string(page + 1) + "</a>";
    html += "</nav>\n</main>\n";
    html += page_tail;
    return html;
}

// Gets its messages from messages_for() just as the table page does, so contents, times and order
// are the same. A number that is not listed gives an inbox without messages.
std::string other_message_page_html(const std::string &number) {
    std::string html = page_head;
    html += html_escape(number) + " 的短信";
    html += page_style;
    html += "<main>\n<h1>+" + html_escape(number) + "</h1>\n<div class=\"inbox\">\n";
    for (const Message &message : messages_for(number)) {
        html += "<div class=\"sms\"><div class=\"from\">" + html_escape(number) +
                "</div><div class=\"text\">" + content_html(message.content) +
                "</div><div class=\"when\"><time>" + html_escape(message.time) +
                "</time></div></div>\n";
    }
    html += "</div>\n</main>\n";
    html += page_tail;
    return html;
}

// The list paths are written out by hand and must match page_count and other_list_page_path(). The
// queries for content and time start from a row, not from the document, so they have no leading
// slashes.
std::string other_markup_profile() {
    return R"json({
  "list_pages": ["/numbers?page=0", "/numbers?page=1", "/numbers?page=2"],
  "message_page": "/sms/{number}",
  "statuses": "//ul[@class='numbers']/li/@data-status",
  "numbers": "//ul[@class='numbers']/li/@data-number",
  "links": "//ul[@class='numbers']/li/a/@href",
  "countries": "//ul[@class='numbers']/li/@data-country",
  "message_table": "//div[@class='inbox']",
  "message_rows": "//div[@class='inbox']/div[@class='sms']",
  "message_content": "div[@class='text']/text()",
  "message_time": "div[@class='when']/time/text()"
}
)json";
}

// Contains neither cards nor numbers, so a reader of the old markup finds an ordinary page without
// listings. The link leads to the first page of the new markup.
std::string moved_page_html() {
    std::string html = page_head;
    html += "本站已改版";
    html += page_style;
    html += "<main>\n<h1>本站已改版</h1>\n<p>号码列表已移到 <a href=\"" + other_list_page_path(0) +
            "\">新页面</a>。</p>\n</main>\n";
    html += page_tail;
    return html;
}

// Goes through the text once, so the "&" of an entity it has just written is not escaped again.
// Bytes of multi-byte UTF-8 characters are all above 127 and match no case, so Chinese text passes
// unchanged.
std::string html_escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace sample
