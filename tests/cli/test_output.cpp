#include "output.h"
#include "site/text/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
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

// Strings that nlohmann's dump, and the hidden controls' escapes after it, each treat apart.
std::vector<std::string> tricky_strings() {
    std::vector<std::string> strings = {"",
                                        "plain ascii",
                                        "say \"hi\" \\ back\\slash\\\"",
                                        "\x7F del and \x7F\x7F",
                                        "line\u2028para\u2029 \u200E\u200F\u202A\u202E\u2066\u2069",
                                        "\uFEFFbom and \u00A0\u202F kept, \u0080\u009F escaped",
                                        "4-byte \U0001F600 and \U0010FFFF, 中文",
                                        "\xFF\xFE",
                                        "\xC0\xAF overlong, \xE0\x80\xBF and \xF0\x80\x80\x80",
                                        "\xED\xA0\x80 surrogate \xED\xBF\xBF",
                                        "\xF4\x90\x80\x80 above",
                                        "cut \xF0\x9F\x98",
                                        "cut \xE4\xB8",
                                        "\xC3",
                                        "\xE4\xB8\xE4\xB8\xAD",
                                        "\x80\xBF stray \xBF\x80",
                                        "\xF0\x9F\x98"
                                        "a\xE0\xA0"
                                        "b"};
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    strings.push_back(controls);
    strings.push_back(std::string("nul\0inside", 11));
    return strings;
}

// The JSON written directly is byte for byte what nlohmann's dump, its invalid UTF-8 replaced
// and its hidden controls escaped, makes of the same value.
TEST(Json, WrittenAsNlohmannDumpsIt) {
    const std::vector<std::string> strings = tricky_strings();
    const auto dumped = [](const nlohmann::ordered_json &value) {
        std::ostringstream out;
        cli::write_json(out, value);
        return out.str();
    };
    std::vector<site::MessageEntry> messages;
    std::vector<site::Listing> listings;
    auto messages_json = nlohmann::ordered_json::array();
    auto listings_json = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::string &text = strings[i];
        const std::string &other = strings[(i + 1) % strings.size()];
        // Every third message has a code, so that both of the code's forms are written.
        const std::string content = i % 3 == 0 ? text + " code 48213" : text;
        messages.push_back({content, other});
        const std::optional<std::string> code = site::CodeFinder().find(content);
        EXPECT_EQ(code.has_value(), i % 3 == 0) << content;
        messages_json.push_back(
            {{"content", content},
             {"time", other},
             {"code", code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json()}});
        listings.push_back({text, "/message/" + other, other, text});
        listings_json.push_back(
            {{"id", i + 1}, {"number", text}, {"status", other}, {"country", text}});

        std::ostringstream one;
        cli::write_message_json(one, messages.back());
        EXPECT_EQ(one.str(), dumped(messages_json.back())) << content;
    }
    std::ostringstream written;
    cli::write_messages(written, messages, cli::Format::json);
    EXPECT_EQ(written.str(), dumped(messages_json));
    written.str("");
    cli::write_listings(written, listings, cli::Format::json);
    EXPECT_EQ(written.str(), dumped(listings_json));
    written.str("");
    cli::write_listings(written, {}, cli::Format::json);
    EXPECT_EQ(written.str(), dumped(nlohmann::ordered_json::array()));
}

// A message longer than the writer's buffer, with escapes on both sides of its edges.
TEST(Json, LongMessagesWrittenAsNlohmannDumpsThem) {
    std::string content;
    for (int i = 0; content.size() < 40000; ++i)
        content += i % 7 == 0 ? "\"\n\u202E\xE4\xB8" : "验证码 479306 abc ";
    const site::MessageEntry message{content, "2026-12-18 08:29:47"};
    std::ostringstream written;
    cli::write_messages(written, {message, message}, cli::Format::json);
    const nlohmann::ordered_json entry = {
        {"content", content}, {"time", message.time}, {"code", *site::CodeFinder().find(content)}};
    std::ostringstream dumped;
    cli::write_json(dumped, nlohmann::ordered_json::array({entry, entry}));
    EXPECT_EQ(written.str(), dumped.str());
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
