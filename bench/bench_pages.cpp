#include "bench_pages.h"

#include "sample_content.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <type_traits>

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

const char *const head = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1">
<title>免费接收短信验证码 - 在线临时手机号码</title>
<link rel="stylesheet" href="/static/layui/css/layui.css" media="all">
<link rel="stylesheet" href="/static/style/admin.css" media="all">
</head>
<body class="layui-layout-body">
<div class="layui-container main">
<div class="layui-card notice">
<div class="layui-card-header layui-bg-cyan"><span>公告</span></div>
<div class="layui-card-body">本站号码每天更新，任何人都可以看到号码收到的短信。</div>
</div>
<div class="layui-row layui-col-space15">
)";

const char *const tail = R"(</div>
</div>
<div class="layui-footer footer">
<p>&copy; 2026 免费接码 &middot; 号码与短信均为公开信息，请勿用于注册重要账号</p>
</div>
<script src="/static/layui/layui.js"></script>
</body>
</html>
)";

// The card of one listing, as the sample site writes it.
std::string card(int index) {
    const Country &country = countries[static_cast<std::size_t>(index) % countries.size()];
    const std::string status = statuses[static_cast<std::size_t>(index / 3) % statuses.size()];
    const std::string number = std::to_string(16500000000LL + index * 7919LL);
    const std::string name = country.name;
    return R"(<div class="layui-col-xs12 layui-col-sm6 layui-col-md3">
<div class="layui-card">
<div class="layui-card-header"><span>)" +
           status + R"(</span><i class="layui-icon layui-icon-cellphone"></i></div>
<div class="layui-card-body layuiadmin-card-list">
<p id=")" + number +
           R"("><a href="/message/)" + number + R"(.html">)" + number + R"(</a></p>
<p class="country"><img class="guoqi" title=")" +
           name + R"(" src="/static/images/flags/)" + country.flag + R"(.png" alt=")" + name +
           R"("> )" + name + R"(</p>
<p class="layuiadmin-card-note">已收到 )" +
           std::to_string(index % 25) + R"( 条短信</p>
</div>
</div>
</div>
)";
}

struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t> *converter) const { iconv_close(converter); }
};

iconv_t open_to_gbk() {
    const iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert UTF-8 to GBK");
    return converter;
}

class ToGbk {
public:
    ToGbk() : converter_(open_to_gbk()) {}

    std::string operator()(const std::string &utf8) {
        std::string out(utf8.size() * 2 + 16, '\0');
        char *in = const_cast<char *>(utf8.data()); // iconv does not write to its input
        std::size_t in_left = utf8.size();
        char *to = out.data();
        std::size_t to_left = out.size();
        if (iconv(converter_.get(), &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1))
            throw std::runtime_error("text that GBK cannot hold: " + utf8);
        out.resize(out.size() - to_left);
        return out;
    }

private:
    std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose> converter_;
};

} // namespace

std::string list_page_html(int count, int first) {
    std::string html = head;
    for (int i = 0; i < count; ++i)
        html += card(first + i);
    html += tail;
    return html;
}

std::string list_page_of_size(std::size_t bytes, int &count) {
    std::string html = head;
    const std::string end = tail;
    for (count = 0; html.size() + end.size() < bytes; ++count)
        html += card(count);
    return html + end;
}

std::string gbk_message_page(std::size_t bytes) {
    ToGbk to_gbk;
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
    while (page.size() + end.size() < bytes) {
        for (const sample::Listing &listing : sample::listings()) {
            for (const sample::Message &message : sample::messages_for(listing.number))
                page += to_gbk("<tr><td>" + listing.number + "</td><td>" +
                               sample::html_escape(message.content) + "</td><td>" + message.time +
                               "</td></tr>\n");
            if (page.size() + end.size() >= bytes)
                break;
        }
    }
    return page + end;
}

} // namespace benchpages
