#pragma once

#include "site/http.h"
#include "site/pages.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// Where the site is and how to reach it, as the process is configured: KELMORA_SITE (else the
// built-in default address) and SSL_CERT_FILE (else the system's certificate store).
struct Settings {
    std::string address;
    RequestOptions options;
};

// The address used when KELMORA_SITE is not set, chosen when Kelmora is built.
const char *default_site_address();

// Throws site::Error for an address that check_site_address refuses, or a CA file that
// check_ca_file refuses.
Settings settings_from_environment();

// The site's operations. Every call makes fresh requests: nothing is cached and no connection
// is kept. A failure throws site::Error naming the address of the page that failed.
class Client {
public:
    // The site and trust that `settings` name; `headers` go with every request.
    explicit Client(Settings settings, Headers headers = default_headers());
    Client(std::string address, Headers headers, RequestOptions options = {});

    // This client with each request given at most `limit` in all, for a caller with a deadline.
    Client within(std::chrono::milliseconds limit) const;

    using PageListings = std::function<void(std::vector<Listing> listings)>;
    // The numbers that the site lists: list pages 0, 1 and 2 in this order. Each page's listings
    // go to `on_page` together, once all four queries of the page have run. The first failure
    // ends the collection and is thrown: the pages handed over before it stay handed over, and
    // no later page is requested.
    void collect_numbers(const PageListings &on_page) const;

    // The listings of list page `page`.
    std::vector<Listing> list_page(int page) const;

    // The messages of `number`, read from its message page, in page order.
    std::vector<MessageEntry> messages(std::string_view number) const;

    // The messages of the message page at the full address `url`, in page order.
    std::vector<MessageEntry> get_content(const std::string &url) const;

private:
    Document fetch_page(const std::string &url) const;

    std::string address_;
    Headers headers_;
    RequestOptions options_;
};

} // namespace site
