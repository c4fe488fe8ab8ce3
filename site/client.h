#pragma once

#include "http.h"
#include "pages.h"

#include <string>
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

// Throws site::Error for an address that check_site_address refuses.
Settings settings_from_environment();

// The requests and queries of the site's two kinds of page. Every call is a fresh request:
// nothing is cached and no connection is kept.
class Client {
public:
    Client(std::string address, Headers headers, RequestOptions options = {});

    const std::string &address() const { return address_; }

    // Fetches the page and parses it; throws site::Error naming the address when it fails.
    Document fetch_page(const std::string &url) const;

    std::vector<Listing> list_page(int page) const;
    std::string message_page_url(std::string_view number) const;
    // The messages of the message page at the full address `url`, in page order.
    std::vector<MessageEntry> get_content(const std::string &url) const;

private:
    std::string address_;
    Headers headers_;
    RequestOptions options_;
};

} // namespace site
