// Site profiles: the file's keys and their checks, the built-in profile, and the reading of pages
// through a profile's expressions on the tree, against the one-pass reading.

#include "bad_profiles.h"
#include "sample_content.h"
#include "site/base/error.h"
#include "site/reading/profile.h"
#include "site/reading/reading.h"
#include "site_error.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Content-Type for the page readings below. Both sides of a comparison get the same one, so a
// difference between them cannot come from the charset.
const char *const html = "text/html; charset=utf-8";

// The built-in expressions in parentheses: the same selections, which the one-pass reader does
// not know, so that the tree reads them.
site::Profile builtin_on_tree() {
    // A copy, so that the rewriting below leaves the shared built-in profile as it was.
    site::Profile profile = site::builtin_profile();
    // The list holds pointers into the local copy, so the assignment changes its members in place:
    // "//a" becomes "(//a)". The page paths are left alone, since they are addresses and not
    // expressions.
    for (std::string *expression :
         {&profile.statuses, &profile.numbers, &profile.links, &profile.countries,
          &profile.message_table, &profile.message_rows, &profile.message_content,
          &profile.message_time})
        *expression = "(" + *expression + ")";
    return profile;
}

// Parsed from text held by the samples. The second argument is a label in the form with which the
// errors of read_profile begin.
site::Profile other_markup() {
    return site::parse_profile(sample::other_markup_profile(), "KELMORA_PROFILE \"other.json\"");
}

// Everything that a reading gives, as one comparable text.
std::string shown(const site::ListPage &page, bool links = true) {
    // The counts go first, because two readings may pair the same listings and still have found
    // different numbers of entries.
    std::string text =
        std::to_string(page.counts.numbers) + " " + std::to_string(page.counts.statuses) + " " +
        std::to_string(page.counts.links) + " " + std::to_string(page.counts.countries) + "\n";
    // Without links the field stays empty but keeps its bars, as in "1||status|country". That lets
    // pages be compared whose link paths differ by design.
    for (const site::Listing &listing : page.listings)
        text += listing.number + "|" + (links ? listing.link : "") + "|" + listing.status + "|" +
                listing.country + "\n";
    return text;
}

// The counterpart for message pages, so that one comparison covers the table flag, both counts and
// the messages in their order.
std::string shown(const site::MessagePage &page) {
    // The flag tells a page with no message table from one whose table is empty, though neither
    // has messages to show.
    std::string text = std::string(page.table ? "table " : "no table ") +
                       std::to_string(page.contents) + " " + std::to_string(page.times) + "\n";
    for (const site::MessageEntry &message : page.messages)
        text += message.content + "|" + message.time + "\n";
    return text;
}

// Gives the refusal's text, or "no error" when the profile is read, so that a failed expectation
// prints what happened. Only site::Error is caught; another exception escapes and fails the test
// by itself.
std::string read_error(const std::string &path) {
    try {
        site::read_profile(path);
    } catch (const site::Error &error) {
        return error.what();
    }
    return "no error";
}

TEST(Profile, EveryBadProfileIsRefusedInOneLineNamingTheFileAndTheKey) {
    const testsite::ScratchDir dir;
    for (const testsite::BadProfile &bad : testsite::make_bad_profiles(dir.path())) {
        SCOPED_TRACE(bad.name);
        const std::string error = read_error(bad.path);
        // A search backwards from position 0 can match only at the very start, so this checks that
        // the error begins with the label and the path.
        EXPECT_EQ(error.rfind("KELMORA_PROFILE \"" + bad.path + "\"", 0), 0u) << error;
        EXPECT_TRUE(contains(error, bad.part)) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(Profile, APathInQuotesIsReadAndShownAsTyped) {
    const testsite::ScratchDir dir;
    // The path has a space and non-ASCII characters in both the directory and the file name, which
    // is where quoting and the conversion of paths matter.
    const std::string path = dir.path() + "/用户 文件/站点.json";
    testsite::write_file(dir.path() + "/profile.json", R"({"message_page": "/m/{number}"})");
    testsite::copy_file(dir.path() + "/profile.json", path);
    // The quotes are part of the argument, as they would be if typed around the path. The
    // profile's file must then hold the path without them.
    const site::Profile profile = site::read_profile('"' + path + '"');
    EXPECT_EQ(profile.message_page, "/m/{number}");
    EXPECT_EQ(profile.file, path);
    // For a file that is not there, the error must show the path in one pair of quotes, not in the
    // typed pair inside another.
    const std::string missing = '"' + dir.path() + "/缺少.json\"";
    EXPECT_TRUE(contains(read_error(missing),
                         "KELMORA_PROFILE \"" + dir.path() + "/缺少.json\" cannot be read"))
        << read_error(missing);
    // Two quotes with nothing between them get a message of their own, instead of being reported
    // as a file that cannot be read.
    EXPECT_TRUE(
        contains(read_error("\"\""), "KELMORA_PROFILE \"\" is empty: its quotes hold no path"))
        << read_error("\"\"");
}

TEST(Profile, TheBuiltInProfilePrintedAndReadBackIsTheBuiltInOne) {
    const site::Profile &builtin = site::builtin_profile();
    const std::string printed = site::profile_json(builtin);
    const site::Profile back = site::parse_profile(printed, "printed");
    // Profiles are compared through their printed text, so a key that was lost or changed on the
    // way back would show as a difference.
    EXPECT_EQ(site::profile_json(back), printed);
    EXPECT_TRUE(site::reads_as_builtin(back));
    EXPECT_EQ(back.list_pages,
              (std::vector<std::string>{"/dl/0.html", "/dl/1.html", "/dl/2.html"}));
    // An object without keys takes everything from the built-in profile, so it prints the same
    // text.
    EXPECT_EQ(site::profile_json(site::parse_profile("{}", "empty")), printed);
    // A UTF-8 byte-order mark, as Notepad writes one, is no fault.
    EXPECT_EQ(site::profile_json(site::parse_profile("\xEF\xBB\xBF{}", "with a mark")), printed);
    // Parentheses alone are enough to stop a profile from counting as built-in, although they
    // select the same nodes. The comparisons of the tree with the one-pass reader rest on this:
    // otherwise they would compare that reader with itself.
    EXPECT_FALSE(site::reads_as_builtin(builtin_on_tree()));
}

TEST(Profile, AddressesFollowThePaths) {
    site::Profile profile = site::builtin_profile();
    profile.list_pages = {"/numbers?page=0&sort=new"};
    profile.message_page = "/sms/{number}?from={number}";
    // The path of a list page is appended as written, so its "?", "=" and "&" keep their meaning
    // as a query.
    EXPECT_EQ(site::list_page_url("https://sms.example", profile, 0),
              "https://sms.example/numbers?page=0&sort=new");
    // Both places of {number} are filled, and the number is percent-encoded: "+" gives %2B, a
    // space %20, "/" %2F and "?" %3F, while the dots stay. A number with slashes or a question
    // mark therefore cannot add path segments or start a query.
    EXPECT_EQ(site::message_page_url("https://sms.example", profile, "+44 7/../x?"),
              "https://sms.example/sms/%2B44%207%2F..%2Fx%3F?from=%2B44%207%2F..%2Fx%3F");
    EXPECT_EQ(
        site::message_page_url("https://sms.example", site::builtin_profile(), "447700900123"),
        "https://sms.example/message/447700900123.html");
}

// Pages that take the turns of a message table that the one-pass reader follows.
std::vector<std::string> message_fixtures() {
    const std::string table = "<table class=\"layui-table\"><tbody>";
    // In order: no table, an empty one, text split by a br, an empty cell and a row that is too
    // short, text split by a comment and by an element, a header cell and a lone cell, a table
    // without tbody, and a row of four cells followed by a nested table. Some are left unclosed,
    // so that the page ends inside the table.
    return {
        "<html><body><p>系统繁忙</p></body></html>",
        table + "</tbody></table>",
        table + "<tr><td>1</td><td>first<br>second</td><td>08:00</td></tr></tbody></table>",
        table + "<tr><td>1</td><td></td><td>08:00</td></tr><tr><td>2</td><td>b</td></tr>",
        table + "<tr><td>1</td><td>split<!-- c -->text</td><td>08:00<b>x</b>09</td></tr>",
        table + "<tr><th>号码</th></tr><tr><td>only one cell</td></tr></tbody></table>",
        "<table class=\"layui-table\"><tr><td>1</td><td>no tbody</td><td>t</td></tr></table>",
        table + "<tr><td>1</td><td>a</td><td>t</td><td>d</td></tr><tr><td>1</td><td>"
                "<table class=\"layui-table\"><tbody><tr><td>2</td><td>nested</td><td>u</td>"
                "</tr></tbody></table></td></tr></tbody></table>",
    };
}

TEST(ProfileReading, TheTreeGivesWhatTheOnePassReaderGivesForTheBuiltInExpressions) {
    const site::Profile tree = builtin_on_tree();
    const site::Profile &builtin = site::builtin_profile();
    for (int n = 0; n < sample::page_count; ++n) {
        SCOPED_TRACE("list page " + std::to_string(n));
        const std::string page = sample::list_page_html(n);
        EXPECT_EQ(shown(site::read_list_page(tree, page, html)),
                  shown(site::read_list_page(builtin, page, html)));
    }
    // The made pages are joined by the sample's own message pages, so odd and ordinary markup go
    // through the same comparison.
    std::vector<std::string> pages = message_fixtures();
    for (const sample::Listing &listing : sample::listings())
        pages.push_back(sample::message_page_html(listing.number));
    for (const std::string &page : pages) {
        // The start of the page is enough to tell which one failed; substr accepts pages shorter
        // than 200 bytes.
        SCOPED_TRACE(page.substr(0, 200));
        EXPECT_EQ(shown(site::read_message_page(tree, page, html)),
                  shown(site::read_message_page(builtin, page, html)));
    }
}

TEST(ProfileReading, TheOtherMarkupReadByItsProfileGivesTheSameListingsAndMessages) {
    const site::Profile other = other_markup();
    // If this profile counted as built-in, the rest of the test would say nothing about reading
    // through other expressions, so it stops here.
    ASSERT_FALSE(site::reads_as_builtin(other));
    for (int n = 0; n < sample::page_count; ++n) {
        SCOPED_TRACE("list page " + std::to_string(n));
        const site::ListPage read =
            site::read_list_page(other, sample::other_list_page_html(n), html);
        // The links are left out because the two markups use different paths; they are checked
        // apart below.
        EXPECT_EQ(shown(read, false), shown(site::read_list_page(site::builtin_profile(),
                                                                 sample::list_page_html(n), html),
                                            false));
        // Must stop the test when empty, since front() on an empty list is undefined.
        ASSERT_FALSE(read.listings.empty());
        EXPECT_EQ(read.listings.front().link,
                  sample::other_message_page_path(read.listings.front().number));
    }
    for (const sample::Listing &listing : sample::listings()) {
        SCOPED_TRACE(listing.number);
        EXPECT_EQ(shown(site::read_message_page(
                      other, sample::other_message_page_html(listing.number), html)),
                  shown(site::read_message_page(site::builtin_profile(),
                                                sample::message_page_html(listing.number), html)));
    }
}

// Reserving the full size first spares repeated reallocation for pages built from as many as
// 50,000 pieces.
std::string repeated(const std::string &part, std::size_t times) {
    std::string all;
    all.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        all += part;
    return all;
}

TEST(ProfileReading, KeepsTheBoundsOfTheOnePassReadingAndNamesTheKey) {
    // message_table keeps its built-in expression. The pages below hold no table at all, and their
    // rows are still read and counted.
    site::Profile profile = site::builtin_profile();
    profile.numbers = "//li/@id";
    profile.statuses = "//li/text()";
    profile.links = "//li";
    profile.countries = "//li/@title";
    profile.message_rows = "//li";
    // This and the time are relative to a row, while the expressions that start with "//" search
    // the whole page.
    profile.message_content = "text()";
    profile.message_time = "@title";
    // One item gives one entry to each list: number "1", status and link "在线", country "中国".
    // Repeating it n times makes n entries of each kind.
    const std::string item = "<li id=\"1\" title=\"中国\">在线</li>";
    // Each page is one step past a bound: 1001 entries against 1000, or 1025 bytes against 1024.
    // In the first case all four lists are too long, and "numbers" is the one named.
    const struct {
        const char *name;
        std::string page;
        bool list;
        std::string part;
    } cases[] = {
        {"entries", "<ul>" + repeated(item, 1001) + "</ul>", true,
         "more than 1000 entries for the profile's \"numbers\""},
        {"long text", "<ul><li id=\"1\" title=\"x\">" + std::string(1025, 'a') + "</li></ul>", true,
         "a listing holds a text longer than 1024 bytes"},
        {"rows", "<ul>" + repeated(item, 1001) + "</ul>", false,
         "more than 1000 entries for the profile's \"message_rows\""},
    };
    for (const auto &[name, page, list, part] : cases) {
        SCOPED_TRACE(name);
        // A lambda cannot capture structured bindings by default in C++17, hence the named
        // captures; the page is taken by reference to avoid copying it.
        const std::string error = error_of([&, &page = page, list = list] {
            if (list)
                site::read_list_page(profile, page, html);
            else
                site::read_message_page(profile, page, html);
        });
        EXPECT_TRUE(contains(error, part)) << error;
    }
    // Exactly at the bounds the page is read.
    EXPECT_EQ(site::read_list_page(profile, "<ul>" + repeated(item, 1000) + "</ul>", html)
                  .listings.size(),
              1000u);
    EXPECT_EQ(site::read_message_page(profile, "<ul>" + repeated(item, 1000) + "</ul>", html)
                  .messages.size(),
              1000u);
}

TEST(ProfileReading, ARunawayExpressionOnALargePageIsStoppedNamingItsKey) {
    // 100,000 elements: an expression that counts them all for each of them takes 10^10 steps.
    const std::string page = "<div>" + repeated("<p><b>x</b></p>", 50'000) + "</div>";
    const struct {
        const char *name;
        std::string key;
        bool list;
    } cases[] = {{"numbers", "numbers", true}, {"message_rows", "message_rows", false}};
    for (const auto &[name, key, list] : cases) {
        SCOPED_TRACE(name);
        // A fresh profile for each case, so that only the key under test runs away.
        site::Profile profile = site::builtin_profile();
        // The condition holds for every element, but the count is worked out anew for each one,
        // which makes the cost grow with the square of the page.
        const std::string runaway = "//*[count(//*) > 1]";
        (list ? profile.numbers : profile.message_rows) = runaway;
        const std::string error = error_of([&, list = list] {
            if (list)
                site::read_list_page(profile, page, html);
            else
                site::read_message_page(profile, page, html);
        });
        EXPECT_TRUE(contains(error, "the profile's \"" + key + "\" was stopped after")) << error;
    }
    // A row's content that takes the whole page for every row stays within what the page holds.
    site::Profile copies = site::builtin_profile();
    // A thousand rows are exactly at the bound, so the refusal below cannot come from their
    // number.
    copies.message_rows = "//p";
    // From any row "/" selects the document root, whose text is the 1,000 letters of the whole
    // page. A thousand rows would give 1,000,000 bytes from a page of 15,011.
    copies.message_content = "/";
    copies.message_time = "b/text()";
    const std::string error = error_of([&] {
        site::read_message_page(copies, "<div>" + repeated("<p><b>x</b></p>", 1000) + "</div>",
                                html);
    });
    EXPECT_TRUE(
        contains(error, "the profile's \"message_content\" gives more text than the page holds"))
        << error;
}

} // namespace
