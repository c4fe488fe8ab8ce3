#include "site/text/escape.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const std::string replacement = "\xEF\xBF\xBD";

struct Conversion {
    std::string in;
    std::string out;
};

class Escaped : public testing::TestWithParam<Conversion> {};

TEST_P(Escaped, KeepsTheTextOnOneLineWithoutControls) {
    EXPECT_EQ(site::escaped(GetParam().in), GetParam().out);
    std::ostringstream written;
    site::write_escaped(written, GetParam().in);
    EXPECT_EQ(written.str(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escaped,
    testing::Values(
        Conversion{"", ""}, Conversion{"【淘宝】验证码 123456", "【淘宝】验证码 123456"},
        Conversion{"line one\nline two", "line one\\nline two"}, Conversion{"a\tb", "a\\tb"},
        Conversion{"C:\\sms\\n", "C:\\\\sms\\\\n"}, Conversion{"end\r\n", "end\\r\\n"},
        Conversion{"quote \" stays", "quote \" stays"},
        Conversion{"bad \xFF byte", "bad " + replacement + " byte"},
        Conversion{"\x1B[2J\x1B]0;title\x07red", "\\x1B[2J\\x1B]0;title\\x07red"},
        Conversion{std::string("nul\0", 4) + "\x01\x1F\x7F", "nul\\x00\\x01\\x1F\\x7F"},
        Conversion{"Code 111111\rYour bank code is 999999",
                   "Code 111111\\rYour bank code is 999999"},
        // C1 controls and the bidirectional controls, each at both ends of its range;
        // the characters beside them stay.
        Conversion{"next\u0085line \u0080\u009F\u00A0~", "next\\u0085line \\u0080\\u009F\u00A0~"},
        Conversion{"\u2027\u202A\u202E\u202F \u2065\u2066\u2069\u206A",
                   "\u2027\\u202A\\u202E\u202F \u2065\\u2066\\u2069\u206A"},
        // The line and paragraph separators, which break a line for many readers of text; the
        // left-to-right and right-to-left marks; the byte-order mark, an invisible no-break.
        Conversion{"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        Conversion{"\u200D\u200E\u200F\u2010", "\u200D\\u200E\\u200F\u2010"},
        Conversion{"\uFEFE\uFEFF\uFF00", "\uFEFE\\uFEFF\uFF00"},
        Conversion{"pay \u202Efdp.exe", "pay \\u202Efdp.exe"},
        // A sequence cut short is one character lost, as a browser shows it.
        Conversion{"新号码\xE4\xB8", "新号码" + replacement}));

// A text longer than write_escaped's buffer, its escapes and characters across the buffer's ends,
// is written as escaped makes it.
TEST(WriteEscaped, WritesALongTextAsEscapedMakesIt) {
    std::string text;
    for (int i = 0; text.size() < 100'000; ++i)
        text += "验证码 " + std::to_string(i) + (i % 7 == 0 ? "\n\xFF\u202E" : "\t") +
                std::string(static_cast<std::size_t>(i % 4000), 'x');
    std::ostringstream written;
    site::write_escaped(written, text);
    EXPECT_EQ(written.str(), site::escaped(text));
    EXPECT_NE(written.str().find("\\u202E"), std::string::npos);
}

// A quoted text escapes as escaped does, and its double quotes too.
TEST(Quoted, EscapesItsQuotesAndTheControls) {
    EXPECT_EQ(site::quoted("say \"hi\"\r\n\\ \x1B[2J"), "\"say \\\"hi\\\"\\r\\n\\\\ \\x1B[2J\"");
    EXPECT_EQ(site::quoted("bad \xFF"), "\"bad " + replacement + "\"");
}

} // namespace
