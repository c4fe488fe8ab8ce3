/*
 * Writes one broken profile per table row into a given directory and returns, for each, a label,
 * its path and the words the refusal must contain. A caller passes each path as KELMORA_PROFILE
 * and looks for those words in what the program prints. The last two entries write nothing, since
 * their fault lies in the path and not in the contents. The paths are good only as long as the
 * caller keeps the directory.
 */
#pragma once

// KELMORA_PROFILE files that must be refused at start-up, made in a fresh directory, with the key
// that the refusal names and the reason it gives. Shared by the site, kelmora-cli and window
// tests.

#include "site/base/error.h"
#include "test_files.h"

#include <string>
#include <vector>

namespace testsite {

struct BadProfile {
    std::string name;
    std::string path;
    // What the one line says after the file's name: the key and what is wrong with it.
    std::string part;
    // Stays at other for files whose contents are at fault; the two path faults at the end of
    // make_bad_profiles set their own value.
    site::SettingProblem problem = site::SettingProblem::other;
};

inline std::vector<BadProfile> make_bad_profiles(const std::string &dir) {
    struct Text {
        const char *name;
        std::string json;
        std::string part;
    };
    // Builds eleven entries, "/dl/0.html" to "/dl/10.html", one over the limit of 10 in the
    // expected message. The comma goes before each entry but the first, so the JSON stays well
    // formed and the count is the only fault.
    const std::string eleven_pages = [] {
        std::string pages;
        for (int i = 0; i < 11; ++i)
            pages += std::string(i ? "," : "") + "\"/dl/" + std::to_string(i) + ".html\"";
        return "{\"list_pages\": [" + pages + "]}";
    }();
    // The delimiter j keeps a )" inside the JSON, as in "count(//a)", from ending the raw string.
    // The NotUtf8 row needs an ordinary literal, because a raw one would keep \xB7 as four plain
    // characters.
    const Text texts[] = {
        {"UnknownKey", R"j({"number": "//p/@id"})j", "key \"number\" is not a profile key"},
        {"NumberForString", R"j({"statuses": 3})j",
         "key \"statuses\" must be a string, not a number"},
        {"StringForPaths", R"j({"list_pages": "/dl/0.html"})j",
         "key \"list_pages\" must be an array of paths, not a string"},
        {"NoListPage", R"j({"list_pages": []})j",
         "key \"list_pages\" must hold 1 to 10 paths, not 0"},
        {"ElevenListPages", eleven_pages, "key \"list_pages\" must hold 1 to 10 paths, not 11"},
        {"ListPageNotString", R"j({"list_pages": ["/a", 2]})j",
         "key \"list_pages\" must hold paths as strings, not a number"},
        {"ListPageWithScheme", R"j({"list_pages": ["https://sms.example/dl/0.html"]})j",
         "key \"list_pages\": \"https://sms.example/dl/0.html\" is not a path starting with \"/\""},
        {"ListPageWithHost", R"j({"list_pages": ["//sms.example/dl/0.html"]})j",
         "key \"list_pages\": \"//sms.example/dl/0.html\" names a host"},
        {"ListPageWithSpace", R"j({"list_pages": ["/dl/0 .html"]})j",
         "key \"list_pages\": \"/dl/0 .html\" holds a space"},
        {"MessagePageRelative", R"j({"message_page": "message/{number}.html"})j",
         "key \"message_page\": \"message/{number}.html\" is not a path starting with \"/\""},
        {"MessagePageWithoutNumber", R"j({"message_page": "/message/number.html"})j",
         "key \"message_page\": \"/message/number.html\" has no {number}"},
        {"SiteWithPath", R"j({"site": "https://sms.example/"})j",
         "key \"site\": site address \"https://sms.example/\" must have no path"},
        {"ExpressionNotCompiling", R"j({"numbers": "//div[@class="})j",
         "key \"numbers\": \"//div[@class=\" does not compile"},
        {"UnknownFunction", R"j({"message_table": "boolean2(//table)"})j",
         "key \"message_table\": \"boolean2(//table)\" failed: Unregistered function"},
        {"NumberForNodes", R"j({"links": "count(//a)"})j",
         "key \"links\": \"count(//a)\" gives no list of nodes"},
        {"RelativeNotCompiling", R"j({"message_time": "td[3]/text("})j",
         "key \"message_time\": \"td[3]/text(\" does not compile"},
        {"NotJson", "{\"numbers\": \"//p/@id\",}", "is not UTF-8 JSON: parse error at line 1"},
        {"NotUtf8", "{\"statuses\": \"\xB7\xE7\"}", "is not UTF-8 JSON"},
        {"NotAnObject", R"j(["/dl/0.html"])j", "holds a JSON array, not an object of keys"},
    };
    std::vector<BadProfile> profiles;
    for (const Text &text : texts) {
        // The label doubles as the file name, so two rows with the same label would share one
        // file. The directory must already exist, as write_file creates none and throws.
        const std::string path = dir + "/" + text.name + ".json";
        write_file(path, text.json);
        profiles.push_back({text.name, path, text.part});
    }
    profiles.push_back(
        {"Missing", dir + "/missing.json", "cannot be read", site::SettingProblem::unreadable});
    profiles.push_back(
        {"Directory", dir, "is a directory, not a profile", site::SettingProblem::not_a_file});
    return profiles;
}

} // namespace testsite
