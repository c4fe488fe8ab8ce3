#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// Where a site's pages are and what on them is read. The built-in profile is the site that
// Kelmora was written for; KELMORA_PROFILE names a JSON file that changes any of its keys, for a
// site that moved or changed its pages.
struct Profile {
    // The site address used when KELMORA_SITE is not set.
    std::string site;
    // The paths of the list pages, read in this order.
    std::vector<std::string> list_pages;
    // The path of a number's message page, "{number}" standing for the number.
    std::string message_page;
    // XPath 1.0 expressions on a list page, each giving a list in document order, an entry being
    // a selected node's string value; paired into listings by position.
    std::string statuses;
    std::string numbers;
    std::string links;
    std::string countries;
    // Selects something when a page holds the message table at all, with rows or without.
    std::string message_table;
    // One node per message; the other two are relative to such a row, and their selected nodes'
    // texts, joined with "\n", are the message's content and time.
    std::string message_rows;
    std::string message_content;
    std::string message_time;

    // Where the profile came from: the file as KELMORA_PROFILE names it, without the quotes
    // that may stand around it, or empty for the built-in one.
    std::string file;
};

inline constexpr std::size_t max_list_pages = 10;

// The built-in profile, with the build's default site address.
const Profile &builtin_profile();

// Whether `profile` reads pages by the built-in expressions, so that the one-pass reader, which
// knows only those, reads them (the paths and the site may differ).
bool reads_as_builtin(const Profile &profile);

// The profile that the JSON text `json` gives, each key it lacks taken from the built-in one.
// `setting` names the file in messages, as in `KELMORA_PROFILE "C:\p.json"`. Throws site::Error,
// one line naming the setting and the key, for an unknown key, a value of the wrong type, a path
// that does not start with "/" or carries a scheme or host, a message page without "{number}",
// no or more than max_list_pages list pages, or an expression that does not compile.
Profile parse_profile(std::string_view json, const std::string &setting);

// The profile in the UTF-8 JSON file at `path` (UTF-8 too; a Windows path may hold any
// character). Throws site::Error as parse_profile does, or when the file cannot be read.
Profile read_profile(const std::string &path);

// `profile` as indented JSON, every key in the order above, ending in a line break.
std::string profile_json(const Profile &profile);

// The addresses of list page `page` (counted from 0) and of the message page of `number`, on
// the site at `site_address`. The number is percent-encoded as one path segment.
std::string list_page_url(std::string_view site_address, const Profile &profile, std::size_t page);
std::string message_page_url(std::string_view site_address, const Profile &profile,
                             std::string_view number);

} // namespace site
