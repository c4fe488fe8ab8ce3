/*
 * Builds benchmark pages from the sample site's own markup helpers, with content that depends only
 * on the arguments, so runs are comparable. List pages are made from generated cards, and a page
 * of a wanted size is reached by estimating the card count and then correcting it. The message
 * page instead repeats the sample messages, converting each piece to GBK before its length is
 * counted.
 */
#include "bench_pages.h"

#include "sample_content.h"

#include <array>
#include <vector>

namespace benchpages {
namespace {

struct Country {
    const char *name;
    const char *flag;
};

constexpr std::array<Country, 8> countries{{
    {"中国", "cn"},
    {"英国", "gb"},
    {"美国", "us"},
    {"德国", "de"},
    {"日本", "jp"},
    {"中国香港", "hk"},
    {"俄罗斯", "ru"},
    {"马来西亚", "my"},
}};
constexpr std::array<const char *, 3> statuses{{"在线", "新号码", "已使用"}};

// The card of one listing: numbers, countries and statuses cycle so that pages differ.
sample::Card card(int index) {
    const Country &country = countries[static_cast<std::size_t>(index) % countries.size()];
    // The status changes every third card. Index 10 gives country 10 % 8 = 2 and status 10 / 3 % 3
    // = 0.
    const std::string status = statuses[static_cast<std::size_t>(index / 3) % statuses.size()];
    // The LL suffixes keep the sum in 64 bits, as the base exceeds 32; index 10 gives 16500079190.
    return {{std::to_string(16500000000LL + index * 7919LL), status, country.name},
            country.flag,
            index % 25};
}

std::vector<sample::Card> cards(int count, int first) {
    std::vector<sample::Card> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.push_back(card(first + i));
    return result;
}

std::string to_gbk(const std::string &utf8) {
    return sample::encode(utf8, "GBK");
}

} // namespace

std::string list_page_html(int count, int first) {
    return sample::list_page_html(0, cards(count, first));
}

std::string list_page_of_size(std::size_t bytes, int &count) {
    const std::size_t empty = list_page_html(0).size();
    // Card lengths vary with their content, so the first card's size serves only as an estimate.
    const std::size_t per_card = list_page_html(1).size() - empty;
    // The sizes are unsigned: without the test, a request smaller than the empty page would wrap
    // to a huge count.
    count = static_cast<int>((bytes > empty ? bytes - empty : 0) / per_card);
    std::string html = list_page_html(count);
    while (html.size() < bytes) {
        // The added 1 guarantees progress when less than one card is lacking: 10 bytes short at
        // 300 a card adds 0 + 1. The page is then rebuilt whole.
        count += static_cast<int>((bytes - html.size()) / per_card) + 1;
        html = list_page_html(count);
    }
    return html;
}

std::string gbk_message_page(std::size_t bytes) {
    std::string page = to_gbk(R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="gbk">
<title>短信 - 免费接收短信验证码</title>
</head>
<body>
<table class="layui-table"><thead><tr><th>号码</th><th>短信内容</th><th>时间</th></tr></thead><tbody>
)");
    const std::string end = to_gbk("</tbody></table>\n</body>\n</html>\n");
    // The closing tags count towards the size, though they are appended only at the end.
    while (page.size() + end.size() < bytes) {
        for (const sample::Listing &listing : sample::listings()) {
            for (const sample::Message &message : sample::messages_for(listing.number))
                page += to_gbk("<tr><td>" + listing.number + "</td><td>" +
                               sample::html_escape(message.content) + "</td><td>" + message.time +
                               "</td></tr>\n");
            // Checked after each listing's messages, so the page overshoots by less than one such
            // group; the outer condition then ends the loop too.
            if (page.size() + end.size() >= bytes)
                break;
        }
    }
    return page + end;
}

} // namespace benchpages
