/*
 * Loads a profile, the paths of the site's pages and the XPath expressions that read them, from a
 * JSON file laid over built-in values; it also writes a profile as JSON and builds page addresses
 * from it. read_profile strips quotes, reads the file within a size bound and passes the text to
 * parse_profile, which checks each value by its key's kind before storing it. The keys table
 * drives the parsing, the comparison with the built-in profile and the output, so a new text key
 * needs an entry there and a built-in value.
 */
#include "site/reading/profile.h"

#include "site/base/error.h"
#include "site/net/address.h"
#include "site/net/environment.h"
#include "site/reading/pages.h"
#include "site/reading/xpath_run.h"
#include "site/text/escape.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace site {
namespace {

using Json = nlohmann::ordered_json;

// A profile is a few hundred bytes; a larger file is not one.
constexpr std::uintmax_t max_profile_bytes = 1024 * 1024;

// Every refusal of the profile names its variable, for the window's box.
SettingError bad(const std::string &message, SettingProblem problem = SettingProblem::other) {
    return SettingError("KELMORA_PROFILE", problem, message);
}

// Lets a unique_ptr close the file, also when read_file throws. unique_ptr does not call it for a
// null handle, so a failed open is not closed.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Returns the file's bytes as they are; `setting` only heads the error messages. Type and size are
// checked before opening, and the size again while reading, as the file can change in between.
std::string read_file(const std::string &path, const std::string &setting) {
    std::filesystem::path file;
    try {
        // On Windows the conversion to wide characters can throw for a path that is not UTF-8.
        file = std::filesystem::u8path(path);
    } catch (const std::exception &) {
        throw bad(setting + " cannot be read: the path is not UTF-8", SettingProblem::unreadable);
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        throw bad(setting + " cannot be read: " + error.message(), SettingProblem::unreadable);
    // The test for a regular file below would refuse a directory too; this one gives it a clearer
    // message.
    if (std::filesystem::is_directory(status))
        throw bad(setting + " is a directory, not a profile", SettingProblem::not_a_file);
    // A pipe or a device could keep the start-up waiting, or never end.
    if (!std::filesystem::is_regular_file(status))
        throw bad(setting + " is not a regular file", SettingProblem::not_a_file);
    // On failure file_size returns the largest uintmax_t, which would look like a huge file. So
    // `error` is looked at after the call, and a failure here is left to the opening and reading
    // below.
    if (std::filesystem::file_size(file, error) > max_profile_bytes && !error)
        throw bad(setting + " is larger than 1 MiB, too large for a profile",
                  SettingProblem::too_large);
    // Cleared so that the messages below do not report a code left by an earlier call.
    errno = 0;
#ifdef _WIN32
    // The narrow functions would read the path in the ANSI code page.
    const std::unique_ptr<std::FILE, FileCloser> handle(_wfopen(file.c_str(), L"rb"));
#else
    const std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rb"));
#endif
    if (!handle)
        throw bad(setting + " cannot be read: " + std::strerror(errno), SettingProblem::unreadable);
    std::string contents;
    char buffer[16 * 1024];
    std::size_t got = 0;
    // Reading stops once the limit is passed, so a file that has grown since the check costs at
    // most one 16 KiB buffer beyond 1 MiB. A file of exactly 1 MiB passes.
    while ((got = std::fread(buffer, 1, sizeof buffer, handle.get())) > 0 &&
           contents.size() <= max_profile_bytes)
        contents.append(buffer, got);
    // fread returns 0 at the end and on an error alike. Without this test a file read in part
    // would be parsed as if it were whole.
    if (std::ferror(handle.get()))
        throw bad(setting + " cannot be read: " + std::strerror(errno), SettingProblem::unreadable);
    if (contents.size() > max_profile_bytes)
        throw bad(setting + " is larger than 1 MiB, too large for a profile",
                  SettingProblem::too_large);
    return contents;
}

// Windows' "Copy as path" puts a path in double quotes, and users paste it as it comes.
std::string without_surrounding_quotes(const std::string &text) {
    // A lone quote is both front and back, and the length test leaves it as it is. Only one pair
    // is removed.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// What a key's value must be, and where it goes.
enum class Kind { address, paths, path, list, test, rows, relative };

// `text` points to the Profile member that takes the value. It is null for list_pages, which is a
// vector, so code that goes through the table must test it or handle that kind first.
struct Key {
    const char *name;
    Kind kind;
    std::string Profile::*text;
};

// profile_json writes the text keys in this order, and each kind selects the check that
// parse_profile makes.
constexpr Key keys[] = {
    {"site", Kind::address, &Profile::site},
    {"list_pages", Kind::paths, nullptr},
    {"message_page", Kind::path, &Profile::message_page},
    {"statuses", Kind::list, &Profile::statuses},
    {"numbers", Kind::list, &Profile::numbers},
    {"links", Kind::list, &Profile::links},
    {"countries", Kind::list, &Profile::countries},
    {"message_table", Kind::test, &Profile::message_table},
    {"message_rows", Kind::rows, &Profile::message_rows},
    {"message_content", Kind::relative, &Profile::message_content},
    {"message_time", Kind::relative, &Profile::message_time},
};

// A path on the site: it starts with "/", names no other host ("//host/..."), and holds only
// what a request line carries as it is, so that nothing is escaped behind the user's back.
std::string path_fault(const std::string &path) {
    // The result is the end of a sentence that the caller begins with the quoted path; an empty
    // string means no fault.
    if (path.empty() || path.front() != '/')
        return "is not a path starting with \"/\": an address with a scheme or host is refused";
    if (path.size() > 1 && path[1] == '/')
        return "names a host (\"//\"): only a path on the site is allowed";
    for (const char c : path) {
        // Bytes 0x21 to 0x7E pass, apart from "#" and the backslash, so the braces of "{number}"
        // are allowed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '\\')
            return "holds a space, a control, \"#\", \"\\\" or a character outside ASCII: "
                   "percent-encode it";
    }
    return {};
}

std::string json_type(const Json &value) {
    return value.type_name();
}

} // namespace

const Profile &builtin_profile() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Profile profile = [] {
        Profile builtin;
        builtin.site = KELMORA_DEFAULT_SITE_ADDRESS;
        builtin.list_pages = {"/dl/0.html", "/dl/1.html", "/dl/2.html"};
        builtin.message_page = "/message/{number}.html";
        builtin.statuses = xpath::statuses;
        builtin.numbers = xpath::numbers;
        builtin.links = xpath::links;
        builtin.countries = xpath::countries;
        // This selects the tbody where xpath::message_table selects the table's class attribute;
        // both find something on the same pages.
        builtin.message_table = "//table[@class=\"layui-table\"]/tbody";
        // A row is a message when it has a second cell, as the one-pass reader takes it.
        builtin.message_rows = "//table[@class=\"layui-table\"]/tbody/tr[td[2]]";
        builtin.message_content = "td[2]/text()";
        builtin.message_time = "td[3]/text()";
        return builtin;
    }();
    return profile;
}

// Compares only what decides how a page is read: the site, the list pages and the message page say
// where pages lie and are left out. The comparison is by text, so an equivalent expression with
// one more space counts as different.
bool reads_as_builtin(const Profile &profile) {
    const Profile &builtin = builtin_profile();
    for (const Key &key : keys)
        if (key.text && key.kind != Kind::address && key.kind != Kind::path &&
            profile.*key.text != builtin.*key.text)
            return false;
    return true;
}

Profile parse_profile(std::string_view text, const std::string &setting) {
    Json json;
    try {
        json = Json::parse(text.begin(), text.end());
    } catch (const Json::exception &error) {
        std::string what = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        if (const std::size_t end = what.find("] "); what.front() == '[' && end != what.npos)
            what.erase(0, end + 2);
        throw bad(setting + " is not UTF-8 JSON: " + escaped(what));
    }
    // A bare number or an array is valid JSON and gets past the parser, but has no keys to read.
    if (!json.is_object())
        throw bad(setting + " holds a JSON " + json_type(json) + ", not an object of keys");

    // Keys that the file leaves out keep their built-in values, so "{}" gives the built-in
    // profile.
    Profile profile = builtin_profile();
    for (const auto &[name, value] : json.items()) {
        const Key *key = nullptr;
        for (const Key &known : keys)
            if (name == known.name)
                key = &known;
        const std::string where = setting + ": key " + site::quoted(name);
        // Ignoring a misspelt key would leave the built-in value in force without a word.
        if (!key)
            throw bad(where + " is not a profile key");
        if (key->kind == Kind::paths) {
            if (!value.is_array())
                throw bad(where + " must be an array of paths, not a " + json_type(value));
            if (value.empty() || value.size() > max_list_pages)
                throw bad(where + " must hold 1 to " + std::to_string(max_list_pages) +
                          " paths, not " + std::to_string(value.size()));
            // The file's array replaces the three built-in paths rather than adding to them.
            profile.list_pages.clear();
            for (const Json &path : value) {
                if (!path.is_string())
                    throw bad(where + " must hold paths as strings, not a " + json_type(path));
                const std::string fault = path_fault(path.get<std::string>());
                if (!fault.empty())
                    throw bad(where + ": " + site::quoted(path.get<std::string>()) + " " + fault);
                profile.list_pages.push_back(path.get<std::string>());
            }
            // This kind has no text member, so it must not reach the assignment at the loop's end.
            continue;
        }
        if (!value.is_string())
            throw bad(where + " must be a string, not a " + json_type(value));
        std::string string = value.get<std::string>();
        if (key->kind == Kind::address) {
            try {
                check_site_address(string, "site address");
            } catch (const Error &error) {
                throw bad(where + ": " + error.what());
            }
        } else if (key->kind == Kind::path) {
            if (const std::string fault = path_fault(string); !fault.empty())
                throw bad(where + ": " + site::quoted(string) + " " + fault);
            // One placeholder is enough and several are allowed, as message_page_url fills each of
            // them.
            if (string.find("{number}") == std::string::npos)
                throw bad(where + ": " + site::quoted(string) + " has no {number} for the number");
        } else {
            // The list and rows kinds both fall to `nodes`. The relative ones, such as
            // "td[2]/text()", start from a message row.
            const XPathUse use = key->kind == Kind::test       ? XPathUse::any
                                 : key->kind == Kind::relative ? XPathUse::relative_nodes
                                                               : XPathUse::nodes;
            if (const std::string fault = xpath_fault(string, use); !fault.empty())
                throw bad(where + ": " + site::quoted(string) + " " + fault);
        }
        // Reached only after the value's check. A throw for a later key discards the whole local
        // profile, so the caller never gets one half filled.
        profile.*key->text = std::move(string);
    }
    return profile;
}

Profile read_profile(const std::string &path) {
    // Shown as typed, without the quotes that Windows' "Copy as path" adds, as SSL_CERT_FILE is.
    const std::string file = without_surrounding_quotes(path);
    const std::string setting = "KELMORA_PROFILE " + quoted_setting(file);
    // Two quotes alone leave an empty path once stripped; they get their own problem before the
    // file system is asked.
    if (path == "\"\"")
        throw bad(setting + " is empty: its quotes hold no path", SettingProblem::empty);
    Profile profile = parse_profile(read_file(file, setting), setting);
    // No JSON key sets this, and profile_json leaves it out.
    profile.file = file;
    return profile;
}

// Writes all the keys that parse_profile knows. The site and the list pages are set by hand and
// skipped in the loop. dump throws for a text that is not UTF-8.
std::string profile_json(const Profile &profile) {
    Json json;
    json["site"] = profile.site;
    json["list_pages"] = profile.list_pages;
    for (const Key &key : keys)
        if (key.text && key.kind != Kind::address)
            json[key.name] = profile.*key.text;
    return json.dump(2) + "\n";
}

// `page` counts from 0: with the built-in profile, 1 gives the site address followed by
// "/dl/1.html". An index past the list throws std::out_of_range. No slash is added between the two
// parts.
std::string list_page_url(std::string_view site_address, const Profile &profile, std::size_t page) {
    return std::string(site_address) + profile.list_pages.at(page);
}

std::string message_page_url(std::string_view site_address, const Profile &profile,
                             std::string_view number) {
    constexpr std::string_view placeholder = "{number}";
    const std::string segment = percent_encode(number);
    std::string url(site_address);
    std::string_view rest = profile.message_page;
    // Each round appends the text before a placeholder and the number, then drops both from
    // `rest`. In "/message/{number}.html" the placeholder is at 9, so 17 characters go and ".html"
    // remains. The inserted number is not searched again.
    for (std::size_t at; (at = rest.find(placeholder)) != std::string_view::npos;
         rest.remove_prefix(at + placeholder.size()))
        url.append(rest.substr(0, at)).append(segment);
    // What follows the last placeholder, or the whole path when it has none.
    return url.append(rest);
}

} // namespace site
