// The one-time code finder on long texts of the shapes that make it work hardest, from 1 to
// 8 MiB (a page's limit), so that its time a byte can be seen not to grow with the length.

#include "site/messages/one_time_code.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Shape {
    const char *name;
    std::string unit;
};

const std::vector<Shape> &shapes() {
    // Ordinary SMS text first: messages of the shapes that the site shows, one after another.
    static const std::vector<Shape> all{
        {"sms_text",
         "【淘宝】您的验证码是 482913，5分钟内有效，请勿泄露。\n"
         "Your WhatsApp code: 552-913\nDon't share this code with others\n"
         "【工商银行】您尾号8842卡12月18日14:32快捷支付支出(财付通-微信支付)128.50元，"
         "余额3,214.06元。\n"
         "Your Amazon package will arrive today between 10:00 and 14:00. Track: "
         "https://amzn.to/3Kx9Pq2\n"
         "[WeChat] 验证码 929229，用于微信登录，10分钟内有效。如非本人操作，请忽略本短信。\n"
         "419871 is your Amazon OTP. Do not share it with anyone.\n"},
        {"keywords", "code 验证码 "},
        {"numbers", "1234 "},
        {"keyword_and_number", "code: 482913 "},
        {"retired_codes", "code 1234 you entered is wrong "},
        {"joined_groups", "123-456 "},
        {"digit_runs_with_colons", "12:34:"},
        {"zero_width_between_digits", "1\u200B"},
        {"full_width_digits", "１２３４ "},
        {"arabic_indic_digits", "٤٨٢٩ "},
        {"phone_numbers", "+1 650 "},
        {"urls", "https://a.example/v?code=4821 "},
    };
    return all;
}

void BM_FindCode(benchmark::State &state) {
    const Shape &shape = shapes()[static_cast<std::size_t>(state.range(0))];
    const auto size = static_cast<std::size_t>(state.range(1)) << 20;
    std::string text;
    text.reserve(size + shape.unit.size());
    while (text.size() + shape.unit.size() <= size)
        text += shape.unit;
    state.SetLabel(shape.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(site::find_one_time_code(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void all_shapes(benchmark::internal::Benchmark *benchmark) {
    for (std::size_t shape = 0; shape < shapes().size(); ++shape)
        for (const int mebibytes : {1, 8})
            benchmark->Args({static_cast<int64_t>(shape), mebibytes});
}

BENCHMARK(BM_FindCode)->Apply(all_shapes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
