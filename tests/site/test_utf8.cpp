#include "site/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD

struct Repair {
    const char *name;
    std::string in;
    std::string out;
};

class Utf8Repair : public testing::TestWithParam<Repair> {};

// As browsers decode: one U+FFFD for each maximal start of a sequence that does not go on.
TEST_P(Utf8Repair, ReplacesEachMaximalInvalidSubpartOnce) {
    EXPECT_EQ(site::repair_utf8(GetParam().in), GetParam().out);
    EXPECT_TRUE(site::is_utf8(site::repair_utf8(GetParam().in)));
}

// is_utf8 passes over ASCII eight bytes at a time: each case in every place of such a word.
TEST_P(Utf8Repair, IsUtf8WhereverTheTextLies) {
    const bool well_formed = GetParam().in == GetParam().out;
    for (std::size_t before = 0; before <= 16; ++before)
        for (std::size_t after : {0, 1, 7, 8, 9})
            EXPECT_EQ(
                site::is_utf8(std::string(before, 'a') + GetParam().in + std::string(after, 'b')),
                well_formed)
                << before << " bytes before, " << after << " after";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    testing::Values(Repair{"Empty", "", ""}, Repair{"Ascii", "code 1234", "code 1234"},
                    Repair{"TwoAndThreeBytes", "验证码 ü €", "验证码 ü €"},
                    Repair{"FourBytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    Repair{"StrayByte",
                           "a\xFF"
                           "b",
                           "a" + replacement + "b"},
                    // "验" in GBK: a two-byte lead without its continuation, then a lone lead.
                    Repair{"GbkBytes", "\xD1\xE9", replacement + replacement},
                    Repair{"TruncatedSequenceIsOne", "\xE4\xB8", replacement},
                    Repair{"TruncatedSequenceThenText", "新号码\xE4\xB8!",
                           "新号码" + replacement + "!"},
                    Repair{"TruncatedFourBytesIsOne",
                           "\xF0\x9F\x98"
                           "a",
                           replacement + "a"},
                    Repair{"Overlong", "\xC0\xAF", replacement + replacement},
                    Repair{"Surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
                    Repair{"AboveU10FFFF", "\xF4\x90\x80\x80",
                           replacement + replacement + replacement + replacement}),
    [](const testing::TestParamInfo<Repair> &info) { return std::string(info.param.name); });

// The encoder and the decoder agree at every boundary of the sequence lengths.
TEST(Utf8, EncodesAndDecodesEachLengthAtItsBounds) {
    const struct {
        char32_t code_point;
        std::string bytes;
    } cases[] = {
        {0x0, std::string(1, '\0')},   {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},           {0x800, "\xE0\xA0\x80"}, {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},      {0xFFFD, replacement},   {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto &expected : cases) {
        std::string encoded;
        site::utf8::append(encoded, expected.code_point);
        EXPECT_EQ(encoded, expected.bytes)
            << std::hex << static_cast<unsigned long>(expected.code_point);
        const site::utf8::Decoded decoded = site::utf8::decode(expected.bytes + "x");
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.code_point, expected.code_point);
        EXPECT_EQ(decoded.length, expected.bytes.size());
    }
}

} // namespace
