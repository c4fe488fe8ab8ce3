// The legacy decoders, iconv on Linux and Windows' code pages on Windows,
// against one table: both give the same UTF-8, and U+FFFD for what does not
// decode.

#include "site/text/charset.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <ostream>
#include <string>

namespace {

using site::Charset;

// The name is printed and also becomes the end of the test's name, so it must be unique and hold
// only letters, digits and underscores. The bytes come from string literals and would end at a
// first zero byte.
struct DecoderCase {
    const char *name;
    Charset charset;
    std::string bytes;
    std::string expected;
};

std::ostream &operator<<(std::ostream &out, const DecoderCase &c) {
    return out << c.name;
}

const std::string fffd = "\xEF\xBF\xBD";

class Decoders : public testing::TestWithParam<DecoderCase> {};

TEST_P(Decoders, GiveTheSameUtf8) {
    EXPECT_EQ(site::to_utf8(GetParam().charset, GetParam().bytes), GetParam().expected);
}

// "\xFF" and "b" are separate literals because a hex escape takes in every hex digit after it. In
// Big5CutShort the first two of three A4 bytes give 中 and the last, lacking its pair, one U+FFFD.
// In ShiftJisBadTrailByte the newline after lead byte 93 is kept, not swallowed with it. In
// Iso2022Jp, ESC $ B starts two-byte characters and ESC ( B returns to ASCII.
INSTANTIATE_TEST_SUITE_P(
    Charsets, Decoders,
    testing::Values(
        DecoderCase{"Gbk", Charset::Gbk, "\xD6\xD0\xB9\xFA", "中国"},
        DecoderCase{"GbkLoneLeadByte", Charset::Gbk,
                    "a\xFF"
                    "b",
                    "a" + fffd + "b"},
        DecoderCase{"Big5", Charset::Big5, "\xA4\xA4\xA4\xE5", "中文"},
        DecoderCase{"Big5CutShort", Charset::Big5, "\xA4\xA4\xA4", "中" + fffd},
        DecoderCase{"ShiftJis", Charset::ShiftJis, "\x93\xFA\x96\x7B", "日本"},
        DecoderCase{"ShiftJisBadTrailByte", Charset::ShiftJis, "\x93\n\x93\xFA", fffd + "\n日"},
        DecoderCase{"EucJp", Charset::EucJp, "\xC6\xFC\xCB\xDC", "日本"},
        DecoderCase{"EucKr", Charset::EucKr, "\xC7\xD1\xB1\xB9", "한국"},
        DecoderCase{"Windows1251", Charset::Windows1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        DecoderCase{"Windows1252", Charset::Windows1252, "caf\xE9 \x80", "café €"},
        DecoderCase{"Iso8859_2", Charset::Iso8859_2, "\xB3\xBC", "łź"},
        DecoderCase{"Iso8859_7", Charset::Iso8859_7, "\xE1\xE2", "αβ"},
        DecoderCase{"Koi8R", Charset::Koi8R, "\xF0\xD2\xC9", "При"},
        DecoderCase{"Iso2022Jp", Charset::Iso2022Jp, "a\x1B$BF|K\\\x1B(Bb", "a日本b"},
        DecoderCase{"Iso8859_10", Charset::Iso8859_10, "\xA1\xBF", "Ąŋ"},
        DecoderCase{"Iso8859_14", Charset::Iso8859_14, "\xA1\xD0", "ḂŴ"},
        DecoderCase{"Iso8859_16", Charset::Iso8859_16, "\xAA\xBA", "Șș"}),
    [](const testing::TestParamInfo<DecoderCase> &info) { return std::string(info.param.name); });

TEST(Decoders, Gb18030FourByteSequences) {
#ifdef _WIN32
    if (!IsValidCodePage(54936))
        GTEST_SKIP() << "no GB18030 code page here (Wine); GBK decodes the two-byte part";
#endif
    // 81 30 81 30 is the first four-byte code and stands for U+0080, C2 80 in UTF-8. The two-byte
    // D6 D0 after it shows that decoding goes on at the right byte.
    EXPECT_EQ(site::to_utf8(Charset::Gb18030, "\x81\x30\x81\x30\xD6\xD0"), "\xC2\x80中");
}

} // namespace
