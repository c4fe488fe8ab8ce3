#pragma once

#include "site/base/clock.h"
#include "site/net/http.h"
#include "site/reading/pages.h"
#include "site/reading/profile.h"
#include "site/reading/reading.h"
#include "site/text/charset.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// One page as a health check reads it: what came back and what it holds, failures included.
struct PageInspection {
    std::string url;
    Trace trace;
    // Known once a response came, whether or not its status was refused.
    std::optional<DetectedCharset> charset;
    // The one-line error of a failed request or page; none when the page was read.
    std::optional<std::string> error;
    // The time that reading the page took after its transfer, once a body was read.
    std::optional<double> reading_seconds;
};

struct ListPageInspection : PageInspection {
    ListPage page; // empty unless the page was read
};

struct MessagePageInspection : PageInspection {
    // The messages that `messages` reads from the page, each with its content and time; none
    // when the page holds no message table (read_message_table).
    std::optional<std::size_t> messages;
};

// The pages that a health check reads: the list pages in page order, and the message page of
// the first number of list page 0, when it lists one.
struct SiteInspection {
    std::vector<ListPageInspection> pages;
    std::optional<std::string> number;
    std::optional<MessagePageInspection> messages;
};

// Where the site is, what its pages are and how to reach it, as the process is configured:
// KELMORA_PROFILE (else the built-in profile), KELMORA_SITE (else the profile's site) and
// SSL_CERT_FILE (else the system's certificate store).
struct Settings {
    std::string address;
    RequestOptions options;
    Profile profile = builtin_profile();
};

// The built-in profile's site address, used when neither KELMORA_SITE nor a profile names one,
// chosen when Kelmora is built.
const char *default_site_address();

// SSL_CERT_FILE and KELMORA_PROFILE may hold their paths in one pair of double quotes, as
// Windows copies paths. Throws site::Error for an address that check_site_address refuses, a CA
// file that check_ca_file refuses, or a profile that read_profile refuses.
Settings settings_from_environment();

// The site's operations. Every call makes fresh requests and caches nothing; each request has a
// connection of its own, unless the client keeps its connections (keeping_connections). A failure
// throws site::Error naming the address of the page that failed.
class Client {
public:
    // The site and trust that `settings` name; `headers` go with every request.
    explicit Client(Settings settings, Headers headers = default_headers());
    Client(std::string address, Headers headers, RequestOptions options = {},
           Profile profile = builtin_profile());

    // This client with each request given at most `limit` in all, for a caller with a deadline.
    // It shares the connections of this one, if it keeps them.
    Client within(std::chrono::milliseconds limit) const;

    // This client keeping its connections, for it and every copy made of it, until the last of
    // them ends: a request reuses one that an earlier request left open, and the list pages are
    // requested side by side.
    Client keeping_connections() const;

    // This client with its time limits, and the times that it reports, counted by `clock`.
    Client with_clock(Clock clock) const;

    const std::string &address() const { return address_; }
    const Profile &profile() const { return *profile_; }

    using PageListings = std::function<void(std::vector<Listing> listings)>;
    // The numbers that the site lists: the profile's list pages in their order. Each page's
    // listings go to `on_page` together, once all four queries of the page have run. The first
    // failure ends the collection and is thrown: the pages handed over before it stay handed over,
    // and no later page is requested. A client that keeps its connections requests the three pages
    // at the same time, and hands them over and fails just as one after another would: the
    // first failing page in page order decides, and the pages after it are dropped unread.
    void collect_numbers(const PageListings &on_page) const;

    using ListPages = std::function<void(const std::string &url, ListPage page)>;
    // collect_numbers, with each page's address and the lengths of its four lists.
    void collect_list_pages(const ListPages &on_page) const;

    // As collect_numbers, but the list pages together get the time that one request may take:
    // each request is given only what is left of it, and a page whose turn comes after it fails
    // unrequested.
    void collect_numbers_within_one_limit(const PageListings &on_page) const;

    // The listings of the profile's list page `page`, counted from 0.
    std::vector<Listing> list_page(std::size_t page) const;

    // The messages of `number`, read from its message page, in page order.
    std::vector<MessageEntry> messages(std::string_view number) const;

    // The messages of `number` as messages() reads them, or nothing when its page holds no
    // message table at all (MessagePage::table).
    std::optional<std::vector<MessageEntry>> message_table(std::string_view number) const;

    // The messages of the message page at the full address `url`, in page order.
    std::vector<MessageEntry> get_content(const std::string &url) const;

    // List page `page` and the message page of `number`, read as the calls above read them, with
    // what was learnt on the way. A failure of the site is reported in the result, not thrown.
    ListPageInspection inspect_list_page(std::size_t page) const;
    MessagePageInspection inspect_message_page(std::string_view number) const;

    // The list pages and the message page of the first one's first number, inspected as above. A
    // client that keeps its connections requests the list pages side by side, and the message
    // page as soon as page 0 is read.
    SiteInspection inspect_site() const;

private:
    void collect_pages(const ListPages &on_page, Deadline deadline) const;
    void collect_pages_side_by_side(const ListPages &on_page) const;
    ListPage read_list_page_at(const std::string &url) const;
    // What `read` makes of the page at `url`, read by the request's deadline.
    template <typename Read> auto read_at(const std::string &url, Read read) const;
    // A request with `options`, on a kept connection where this client keeps them.
    Response get(const std::string &url, const RequestOptions &options,
                 Trace *trace = nullptr) const;
    using PageRead = std::function<void(std::string_view body, std::string_view content_type,
                                        Deadline deadline)>;
    // Fetches inspection.url and hands the page's body and Content-Type to `read`, with the
    // request's deadline, keeping any failure in inspection.error and the reading's time.
    void inspect(PageInspection &inspection, const PageRead &read) const;
    // inspect, with the response that `response` gives or throws, read by `deadline`.
    void read_inspected(PageInspection &inspection, const std::function<Response()> &response,
                        Deadline deadline, const PageRead &read) const;
    RequestOptions inspection_options() const;
    // The time by which a request made now with `options`, and the reading of its page, must
    // end: the reading counts against the request's time limit.
    Deadline request_deadline(const RequestOptions &options) const;
    // What is left until `deadline`.
    std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) const;
    // The profile's reading of each kind of page (site/reading/reading.h), for this client's pages.
    using ListPageReading = std::function<ListPage(std::string, std::string_view, Deadline)>;
    using MessagePageReading = std::function<MessagePage(std::string, std::string_view, Deadline)>;
    ListPageReading list_page_reading() const;
    MessagePageReading message_page_reading() const;

    std::string address_;
    Headers headers_;
    RequestOptions options_;
    std::shared_ptr<const Profile> profile_;
    std::shared_ptr<Connections> connections_;
    Clock clock_ = Clock::real();
};

} // namespace site
