#include "line_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What goes into the stream: a piece of text, or a flush where `text` is empty.
struct Step {
    std::string text;
    bool flush = false;
};
const Step flush{"", true};

struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> writes; // what the writer gets, in order, up to the buffer's end
};

class LineBufferCase : public testing::TestWithParam<Case> {};

TEST_P(LineBufferCase, HandsOnWholeLines) {
    std::vector<std::string> writes;
    {
        cli::LineBuffer buffer([&writes](std::string_view text) {
            writes.emplace_back(text);
            return true;
        });
        std::ostream stream(&buffer);
        for (const Step &step : GetParam().steps) {
            if (step.flush)
                stream.flush();
            else if (step.text.size() == 1)
                stream.put(step.text[0]); // one byte at a time, as the stream's overflow takes it
            else
                stream << step.text;
        }
    }
    EXPECT_EQ(writes, GetParam().writes);
}

// "在" is E5 9C A8, "线" E7 BA BF, "😀" F0 9F 98 80.
INSTANTIATE_TEST_SUITE_P(
    Table, LineBufferCase,
    testing::Values(
        Case{"LinesOfOnePiece", {{"1\t在线\n2\t离线\n"}}, {"1\t在线\n", "2\t离线\n"}},
        Case{"ALineInBytes",
             {{"\xE5"}, {"\x9C"}, {"\xA8"}, {"\xE7\xBA"}, {"\xBF"}, {"\n"}},
             {"在线\n"}},
        Case{"TheRestAtTheEnd", {{"a\nb"}, {"c"}}, {"a\n", "bc"}},
        Case{"AFlushHandsOnWholeCharacters",
             {{"在\xE7\xBA"}, flush, {"\xBF\n"}},
             {"在", "\xE7\xBA\xBF\n"}},
        Case{"AFlushKeepsAFourByteCharacterWhole",
             {{"\xF0\x9F\x98"}, flush, {"\x80!"}, flush},
             {"\xF0\x9F\x98\x80!"}},
        Case{"AFlushHandsOnBytesThatAreNoUtf8", {{"\xFF\x80"}, flush, {"x"}}, {"\xFF\x80", "x"}},
        Case{"NothingWhenNothingIsWritten", {flush}, {}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(LineBuffer, AFailedWriteFailsTheStream) {
    cli::LineBuffer buffer([](std::string_view) { return false; });
    std::ostream stream(&buffer);
    stream << "held";
    EXPECT_TRUE(stream.good());
    stream << "\n";
    EXPECT_TRUE(stream.bad());
}

} // namespace
