#pragma once

// A deterministic receive-SMS site: three list pages of ten numbers each, and a message page per
// number, in the markup that Kelmora's page queries read.

#include <string>
#include <vector>

namespace sample {

constexpr int page_count = 3;
constexpr int listings_per_page = 10;

struct Listing {
    std::string number;
    std::string status;
    std::string country;
};

struct Message {
    std::string content; // "\n" where the page has <br>; empty for an empty content cell
    std::string time;    // "YYYY-MM-DD hh:mm:ss"
};

// All listings in page order: page n holds entries [n * listings_per_page, (n + 1) * ...).
const std::vector<Listing> &listings();
// The listings of list page n; none outside 0 .. page_count - 1.
std::vector<Listing> listings_on_page(int n);
// The messages of a listed number, newest first as its page shows them; none for any other text.
std::vector<Message> messages_for(const std::string &number);

// "/dl/{n}.html" and "/message/{number}.html" of the sample site.
std::string list_page_path(int n);
std::string message_page_path(const std::string &number);

std::string list_page_html(int n);

// One listing's card as the list pages show it, with its flag picture's name and message count.
struct Card {
    Listing listing;
    std::string flag;
    int message_count = 0;
};
// List page n of the sample site's markup, holding the given cards instead of its own.
std::string list_page_html(int n, const std::vector<Card> &cards);
std::string message_page_html(const std::string &number);
// The message page of `number` in the sample site's markup, holding the given messages instead of
// its own.
std::string message_page_html(const std::string &number, const std::vector<Message> &messages);

// The same listings and messages as a redesigned site shows them, at other paths: each list page
// a list of numbers whose status and country are data attributes, at "/numbers?page={n}", and
// each message page its messages in nested divs, at "/sms/{number}". Read through
// other_markup_profile(), they give what the pages above give.
std::string other_list_page_path(int n);
std::string other_message_page_path(const std::string &number);
std::string other_list_page_html(int n);
std::string other_message_page_html(const std::string &number);
// A site profile (KELMORA_PROFILE) for the other markup, as JSON, without a site.
std::string other_markup_profile();

// What the list pages' old paths show once the site has moved: a notice and no listing.
std::string moved_page_html();

std::string html_escape(const std::string &text);

// `utf8` in another charset, for pages that a site sends in it. Throws std::runtime_error for a
// charset or a text that iconv cannot convert. Not in the Windows build, which has no iconv.
std::string encode(const std::string &utf8, const char *charset);

} // namespace sample
