#pragma once

#include "site/reading/pages.h"
#include "site/reading/parse_guard.h"
#include "site/reading/profile.h"
#include "site/text/page_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// A message page as it is read.
struct MessagePage {
    // Whether the page holds the message table at all, with rows or without. A page without one
    // (an error or a challenge page sent with status 200) is no reading of a number's messages.
    bool table = false;
    std::vector<MessageEntry> messages;
    // The texts of the messages' contents and of their times, each row's counted apart: the
    // entries that pairing contents with times by position would see.
    std::size_t contents = 0;
    std::size_t times = 0;
};

// The one reading of each kind of page, from a response's page text (prepare_page_text), by
// `profile`: the one-pass reader where the profile reads as the built-in one does, else XPath on
// the page's tree with libxml2's operations bounded. The window, every command and the health
// check read pages through these two. The reading stops at `deadline` with an error.
//
// A list page gives its four lists paired by position, with their lengths. Throws site::Error
// for a page that is no page (see Document), when a list has more than max_listings_per_page
// entries or an entry of a listing is longer than max_field_bytes, and when an expression of
// the profile fails or runs too long on the page, naming its key.
ListPage read_list_page(const Profile &profile, const PageText &page,
                        Deadline deadline = std::nullopt);

// A message page gives its rows, each row's content and time texts joined with "\n", so that a
// content split by a line break stays one message with its own time and an empty content is an
// empty text. Throws as read_list_page does, and for more than max_message_rows rows.
MessagePage read_message_page(const Profile &profile, const PageText &page,
                              Deadline deadline = std::nullopt);
// The same, taking the page's text, which a long message may then keep (read_page).
MessagePage read_message_page(const Profile &profile, PageText &&page,
                              Deadline deadline = std::nullopt);

// The same, of a response's body, which it takes, and Content-Type: the one entry from a response
// to its reading, preparing the page (prepare_page_text) first.
ListPage read_list_page(const Profile &profile, std::string body, std::string_view content_type,
                        Deadline deadline = std::nullopt);
MessagePage read_message_page(const Profile &profile, std::string body,
                              std::string_view content_type, Deadline deadline = std::nullopt);

} // namespace site
