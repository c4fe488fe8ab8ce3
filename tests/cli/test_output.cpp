#include "output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string replacement = "\xEF\xBF\xBD";

struct Conversion {
    std::string in;
    std::string out;
};

class FieldEscape : public testing::TestWithParam<Conversion> {};

TEST_P(FieldEscape, KeepsARecordOnOneLine) {
    EXPECT_EQ(cli::escape_field(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldEscape,
    testing::Values(Conversion{"", ""},
                    Conversion{"【淘宝】验证码 123456", "【淘宝】验证码 123456"},
                    Conversion{"line one\nline two", "line one\\nline two"},
                    Conversion{"a\tb", "a\\tb"}, Conversion{"C:\\sms\\n", "C:\\\\sms\\\\n"},
                    Conversion{"end\r\n", "end\\r\\n"},
                    Conversion{"quote \" stays", "quote \" stays"},
                    Conversion{"bad \xFF byte", "bad " + replacement + " byte"},
                    Conversion{"\x1B[2J\x1B]0;title\x07red", "\\x1B[2J\\x1B]0;title\\x07red"},
                    Conversion{std::string("nul\0", 4) + "\x01\x1F\x7F", "nul\\x00\\x01\\x1F\\x7F"},
                    // U+0085 is no C0 control, and its bytes are no control either.
                    Conversion{"next\xC2\x85line ~", "next\xC2\x85line ~"},
                    // A sequence cut short is one character lost, as a browser shows it.
                    Conversion{"新号码\xE4\xB8", "新号码" + replacement}));

TEST(Listings, AsTextCountIdsFromOne) {
    std::ostringstream out;
    cli::write_listings(out,
                        {{"16530021987", "/message/16530021987.html", "在线", "中国"},
                         {"447700900123", "", "新\t号码", "英国"}},
                        cli::Format::text);
    EXPECT_EQ(out.str(), "1\t16530021987\t在线\t中国\n2\t447700900123\t新\\t号码\t英国\n");
}

TEST(Listings, AsJsonKeepTheKeyOrderAndNumericIds) {
    std::ostringstream out;
    cli::write_listings(out, {{"16530021987", "/message/16530021987.html", "在线", "中国"}},
                        cli::Format::json);
    EXPECT_EQ(out.str(), "[\n"
                         "  {\n"
                         "    \"id\": 1,\n"
                         "    \"number\": \"16530021987\",\n"
                         "    \"status\": \"在线\",\n"
                         "    \"country\": \"中国\"\n"
                         "  }\n"
                         "]\n");
}

TEST(Messages, NoneAreAnEmptyArrayOrNothing) {
    std::ostringstream json;
    cli::write_messages(json, {}, cli::Format::json);
    EXPECT_EQ(json.str(), "[]\n");
    std::ostringstream text;
    cli::write_messages(text, {}, cli::Format::text);
    EXPECT_EQ(text.str(), "");
}

TEST(Messages, AsJsonEscapeWhatJsonRequiresAndKeepChinese) {
    const std::string content = "say \"hi\" \\ back\x01slash\n第二行\t你好";
    std::ostringstream out;
    cli::write_messages(out, {{content, "2026-12-18 08:41:07"}}, cli::Format::json);
    EXPECT_EQ(out.str(),
              "[\n"
              "  {\n"
              "    \"content\": \"say \\\"hi\\\" \\\\ back\\u0001slash\\n第二行\\t你好\",\n"
              "    \"time\": \"2026-12-18 08:41:07\",\n"
              "    \"code\": null\n"
              "  }\n"
              "]\n");
    EXPECT_EQ(nlohmann::json::parse(out.str()).at(0).at("content"), content);
}

TEST(Messages, AsJsonWriteEveryC0ControlEscaped) {
    std::string content;
    for (char c = 0; c < 0x20; ++c)
        content += c;
    content += "\x7F\x1B[31mred";
    std::ostringstream out;
    cli::write_messages(out, {{content, "t"}}, cli::Format::json);
    const std::string written = out.str();
    EXPECT_EQ(
        std::count_if(written.begin(), written.end(),
                      [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }),
        0)
        << written;
    EXPECT_NE(out.str().find("\\u001b[31mred"), std::string::npos) << out.str();
    EXPECT_EQ(nlohmann::json::parse(out.str()).at(0).at("content"), content);
}

TEST(Messages, AsJsonReplaceInvalidUtf8InsteadOfFailing) {
    std::ostringstream out;
    ASSERT_NO_THROW(cli::write_messages(out, {{"code \xFF 1234", "t\xC3"}}, cli::Format::json));
    const nlohmann::json parsed = nlohmann::json::parse(out.str());
    EXPECT_EQ(parsed.at(0).at("content"), "code " + replacement + " 1234");
    EXPECT_EQ(parsed.at(0).at("time"), "t" + replacement);
    EXPECT_EQ(parsed.at(0).at("code"), "1234");
}

TEST(Messages, AsOneJsonObjectCarryTheirCode) {
    std::ostringstream out;
    cli::write_message_json(out, {"G-188346 is your Google verification code.", "08:41"});
    EXPECT_EQ(out.str(), "{\n"
                         "  \"content\": \"G-188346 is your Google verification code.\",\n"
                         "  \"time\": \"08:41\",\n"
                         "  \"code\": \"188346\"\n"
                         "}\n");
}

TEST(Listings, AsJsonRepairUtf8AsTheTextFormDoes) {
    const site::Listing listing{"1653002\xE4\xB8", "", "在线\xFF", "中国"};
    std::ostringstream json;
    cli::write_listings(json, {listing}, cli::Format::json);
    const nlohmann::json parsed = nlohmann::json::parse(json.str());
    EXPECT_EQ(parsed.at(0).at("number"), "1653002" + replacement);
    EXPECT_EQ(parsed.at(0).at("status"), "在线" + replacement);
    std::ostringstream text;
    cli::write_listings(text, {listing}, cli::Format::text);
    EXPECT_EQ(text.str(), "1\t1653002" + replacement + "\t在线" + replacement + "\t中国\n");
}

TEST(Messages, AsTextHoldContentAndTimePerLine) {
    std::ostringstream out;
    cli::write_messages(out, {{"Telegram code: 51234\nlog in", "2026-12-18 08:41:07"}, {"", "x"}},
                        cli::Format::text);
    EXPECT_EQ(out.str(), "Telegram code: 51234\\nlog in\t2026-12-18 08:41:07\n\tx\n");
}

} // namespace
