/*
 * Pins what write_listings, write_messages and write_message_json put on a stream, as
 * tab-separated text and as JSON. Where layout or key order matters the output is compared byte
 * for byte; elsewhere the JSON is parsed back, which shows that escaping lost nothing of the
 * content. Malformed UTF-8 must come out as U+FFFD, with site::repair_utf8 as the yardstick for
 * JSON. The tests depend on no order, as each writes to streams of its own.
 */
#include "output.h"
#include "site/text/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// U+FFFD in UTF-8, the character that stands for a malformed sequence.
const std::string replacement = "\xEF\xBF\xBD";

// The id is the row's position, counted from 1. A tab inside a field is written as a backslash and
// a t, so a line always splits into the same four fields; the link is not printed.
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
    // Compared as text because parsing into nlohmann::json sorts the keys and would hide a changed
    // order. The id is a JSON number, while the phone number stays a string.
    EXPECT_EQ(out.str(), "[\n"
                         "  {\n"
                         "    \"id\": 1,\n"
                         "    \"number\": \"16530021987\",\n"
                         "    \"status\": \"在线\",\n"
                         "    \"country\": \"中国\"\n"
                         "  }\n"
                         "]\n");
}

// The two forms differ on purpose here: JSON still gives a complete document, the text form gives
// no line at all.
TEST(Messages, NoneAreAnEmptyArrayOrNothing) {
    std::ostringstream json;
    cli::write_messages(json, {}, cli::Format::json);
    EXPECT_EQ(json.str(), "[]\n");
    std::ostringstream text;
    cli::write_messages(text, {}, cli::Format::text);
    EXPECT_EQ(text.str(), "");
}

TEST(Messages, AsJsonEscapeWhatJsonRequiresAndKeepChinese) {
    // The escape \x01 ends before the s, which is no hex digit, so a single control byte stands in
    // front of "slash".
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
    // Starts at 0, so the content also holds a NUL byte; output handled as a C string would end
    // there.
    for (char c = 0; c < 0x20; ++c)
        content += c;
    content += "\x7F\x1B[31mred";
    std::ostringstream out;
    cli::write_messages(out, {{content, "t"}}, cli::Format::json);
    const std::string written = out.str();
    // Raw newlines are let through since the indented layout uses them. One left raw inside the
    // content would still be caught, because the parser below rejects control characters within a
    // string.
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
    // nlohmann::json's dump throws on invalid UTF-8 by default. Here \xFF can never occur in
    // UTF-8, and \xC3 is a lead byte whose second byte is missing.
    ASSERT_NO_THROW(cli::write_messages(out, {{"code \xFF 1234", "t\xC3"}}, cli::Format::json));
    const nlohmann::json parsed = nlohmann::json::parse(out.str());
    EXPECT_EQ(parsed.at(0).at("content"), "code " + replacement + " 1234");
    EXPECT_EQ(parsed.at(0).at("time"), "t" + replacement);
    EXPECT_EQ(parsed.at(0).at("code"), "1234");
}

// C1 controls and bidirectional controls are escaped as the C0 controls are.
TEST(Messages, AsJsonWriteHiddenControlsEscaped) {
    // U+202E turns the direction of the text, so "fdp.exe" after it is displayed as "exe.pdf". The
    // spaces U+00A0 and U+202F control nothing and are expected unescaped.
    const std::string content = "a\u009B31m b\u202Efdp.exe c\u2066d\u2069 \u00A0\u202F "
                                "\u2028\u2029\u200E\u200F\uFEFF";
    std::ostringstream out;
    cli::write_messages(out, {{content, "t\u0085"}}, cli::Format::json);
    EXPECT_NE(out.str().find("\"a\\u009b31m b\\u202efdp.exe c\\u2066d\\u2069 \u00A0\u202F "
                             "\\u2028\\u2029\\u200e\\u200f\\ufeff\""),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\"t\\u0085\""), std::string::npos) << out.str();
    const nlohmann::json parsed = nlohmann::json::parse(out.str());
    EXPECT_EQ(parsed.at(0).at("content"), content);
    EXPECT_EQ(parsed.at(0).at("time"), "t\u0085");
}

// Each malformed sequence is one U+FFFD in JSON as in the tab-separated form.
TEST(Messages, AsJsonRepairUtf8AsTheTextFormDoes) {
    // Covers overlong forms, a surrogate, a value above U+10FFFF, cut-off sequences and stray
    // bytes. "a" is a literal of its own because as a hex digit it would join the escape before
    // it. The x and y around each show that neighbouring characters survive.
    for (const std::string bad : {"\xC0\xAF", "\xE0\x80\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xF0\x9F\x98"
                                  "a",
                                  "\xE4\xB8\xE4\xB8\xAD", "\x80\xBF\xFE\xFF"}) {
        std::ostringstream out;
        cli::write_messages(out, {{"x" + bad + "y", ""}}, cli::Format::json);
        EXPECT_EQ(nlohmann::json::parse(out.str()).at(0).at("content"),
                  site::repair_utf8("x" + bad + "y"))
            << out.str();
    }
}

TEST(Messages, AsOneJsonObjectCarryTheirCode) {
    std::ostringstream out;
    // A single message is an object without the array around it, and the code leaves out the "G-"
    // in front of the digits.
    cli::write_message_json(out, {"G-188346 is your Google verification code.", "08:41"});
    EXPECT_EQ(out.str(), "{\n"
                         "  \"content\": \"G-188346 is your Google verification code.\",\n"
                         "  \"time\": \"08:41\",\n"
                         "  \"code\": \"188346\"\n"
                         "}\n");
}

TEST(Listings, AsJsonRepairUtf8AsTheTextFormDoes) {
    // The two bytes E4 B8 begin a three-byte character, and together they give one replacement,
    // not two.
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
    // The line break is escaped to keep one message to a line, and an empty content still leaves
    // its tab, so the time stays in the second field. The code appears only in JSON.
    EXPECT_EQ(out.str(), "Telegram code: 51234\\nlog in\t2026-12-18 08:41:07\n\tx\n");
}

} // namespace
