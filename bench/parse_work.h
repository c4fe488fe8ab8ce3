#pragma once

// The work that the parse is measured on, shared by the wall-clock benchmarks and the
// instruction counts: three pages, Kelmora's reading of each, and libxml2's tree parser alone.

#include "bench_pages.h"
#include "sample_content.h"
#include "site/document.h"
#include "site/pages.h"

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

// Kelmora's parse and reading of the page: the listings or messages that it gave.
inline std::size_t read(Page page, const std::string &body) {
    if (page == Page::MessagePage25)
        return site::read_messages(body, utf8_type).size();
    return site::read_listings(body, utf8_type).size();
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
