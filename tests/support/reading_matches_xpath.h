#pragma once

// The check that one reading of a page (site::read_page) gives what the XPath expressions of
// site/reading/pages.h give on the page's tree, shared by every test that holds pages.

#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/page_reader.h"
#include "site/reading/pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

// Fails the running test unless both refuse the page with the same error, or both give the same
// lists, entry by entry: read from a page text that is kept, and from one handed over, whose
// memory a long message may take.
inline void expect_reading_matches_xpath(std::string_view body, std::string_view content_type) {
    std::optional<site::PageLists> expected;
    std::string expected_error;
    try {
        expected =
            site::query_page_lists(site::Document(site::prepare_page_text(body, content_type)));
    } catch (const site::Error &error) {
        expected_error = error.what();
    }
    for (const bool handed_over : {true, false}) {
        SCOPED_TRACE(handed_over ? "page text handed over" : "page text kept");
        std::optional<site::PageLists> read;
        std::string read_error;
        try {
            if (handed_over) {
                read = site::read_page(site::prepare_page_text(body, content_type));
            } else {
                const site::PageText kept = site::prepare_page_text(body, content_type);
                read = site::read_page(kept);
            }
        } catch (const site::Error &error) {
            read_error = error.what();
        }
        ASSERT_EQ(read_error, expected_error);
        if (!expected)
            continue;
        EXPECT_EQ(read->statuses, expected->statuses);
        EXPECT_EQ(read->numbers, expected->numbers);
        EXPECT_EQ(read->links, expected->links);
        EXPECT_EQ(read->countries, expected->countries);
        EXPECT_EQ(read->message_rows, expected->message_rows);
        EXPECT_EQ(read->contents, expected->contents);
        EXPECT_EQ(read->times, expected->times);
        EXPECT_EQ(read->message_table, expected->message_table);
    }
}
