// The one-time code finder on long texts of the shapes that make it work hardest, from 1 to
// 8 MiB (a page's limit), so that its time a byte can be seen not to grow with the length.

#include "site/one_time_code.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Shape {
    const char *name;
    std::string unit;
};

const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all{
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
