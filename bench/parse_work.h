#pragma once

// The work that the parse is measured on, shared by the wall-clock benchmarks and the
// instruction counts: three pages, Kelmora's reading of each, and libxml2's tree parser alone.

#include "bench_pages.h"
#include "sample_content.h"
#include "site/reading/document.h"
#include "site/reading/pages.h"
#include "site/reading/parse_options.h"
#include "site/reading/profile.h"
#include "site/reading/reading.h"

#include <libxml/HTMLparser.h>

#include <cstddef>
#include <string>

namespace parsework {

inline constexpr const char *utf8_type = "text/html; charset=utf-8";

// The sample site's number with 25 messages.
inline const std::string message_number = "16530021987";

enum class Page { ListPage10, ListPageAtTheCap, MessagePage25 };

struct PageInfo {
    Page page;
    const char *name;
};

inline constexpr PageInfo pages[] = {{Page::ListPage10, "ListPage10"},
                                     {Page::ListPageAtTheCap, "ListPageAtTheCap"},
                                     {Page::MessagePage25, "MessagePage25"}};

// The sample site's list page of 10 listings; the largest list page that Kelmora reads, as many
// listings as a page may hold; the sample site's page of 25 messages.
inline std::string body(Page page) {
    switch (page) {
    case Page::ListPage10:
        return sample::list_page_html(0);
    case Page::ListPageAtTheCap:
        return benchpages::list_page_html(static_cast<int>(site::max_listings_per_page));
    case Page::MessagePage25:
        return sample::message_page_html(message_number);
    }
    return {};
}

// The listings or messages that the page holds.
inline std::size_t entries(Page page) {
    switch (page) {
    case Page::ListPage10:
        return sample::listings_per_page;
    case Page::ListPageAtTheCap:
        return site::max_listings_per_page;
    case Page::MessagePage25:
        return sample::messages_for(message_number).size();
    }
    return 0;
}

// Kelmora's parse and reading of the page by `profile`, as the commands and the window read
// it: the listings or messages that it gave.
inline std::size_t read(Page page, const std::string &body,
                        const site::Profile &profile = site::builtin_profile()) {
    if (page == Page::MessagePage25)
        return site::read_message_page(profile, body, utf8_type).messages.size();
    return site::read_list_page(profile, body, utf8_type).listings.size();
}

// The built-in expressions in parentheses: the same selections by a profile that the one-pass
// reader does not know, which libxml2's XPath evaluates on the page's tree.
inline site::Profile builtin_on_tree() {
    site::Profile profile = site::builtin_profile();
    for (std::string *expression :
         {&profile.statuses, &profile.numbers, &profile.links, &profile.countries,
          &profile.message_table, &profile.message_rows, &profile.message_content,
          &profile.message_time})
        *expression = "(" + *expression + ")";
    return profile;
}

// libxml2's HTML parser alone, building the tree as Document does with the same options and
// freeing it: whether it made a document.
inline bool parse_alone(const std::string &body) {
    xmlDoc *doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                                 site::html_parse_options);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

} // namespace parsework
