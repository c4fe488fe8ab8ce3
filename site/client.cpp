#include "client.h"

#include "address.h"
#include "ca_file.h"
#include "environment.h"
#include "error.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace site {

const char *default_site_address() {
    return KELMORA_DEFAULT_SITE_ADDRESS;
}

namespace {

// What `read` makes of the page at `url`, prepared from its body, which it takes; a failure names
// the address.
template <typename Read>
auto read_page_at(const std::string &url, const Headers &headers, const RequestOptions &options,
                  Read read) {
    Response response = fetch(url, headers, options);
    try {
        return read(prepare_page_text(std::move(response.body), response.content_type));
    } catch (const Error &error) {
        throw Error("GET " + url + ": " + error.what());
    }
}

// Windows' "Copy as path" puts a path in double quotes, and users paste it as it comes.
std::string without_surrounding_quotes(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

Settings settings_from_environment() {
    Settings settings;
    const std::optional<std::string> address = environment_variable("KELMORA_SITE");
    settings.address = check_site_address(address ? *address : default_site_address());
    if (const std::optional<std::string> value = environment_variable("SSL_CERT_FILE");
        value && !value->empty()) {
        std::string ca_file = without_surrounding_quotes(*value);
        if (!ca_file.empty()) {
            check_ca_file(ca_file);
            settings.options.ca_file = std::move(ca_file);
        }
    }
    return settings;
}

Client::Client(Settings settings, Headers headers)
    : Client(std::move(settings.address), std::move(headers), std::move(settings.options)) {}

Client::Client(std::string address, Headers headers, RequestOptions options)
    : address_(std::move(address)), headers_(std::move(headers)), options_(std::move(options)) {}

Client Client::within(std::chrono::milliseconds limit) const {
    // libcurl reads a time-out of 0 as none at all.
    long long ms = std::max<long long>(limit.count(), 1);
    if (options_.total_timeout_ms > 0)
        ms = std::min<long long>(ms, options_.total_timeout_ms);
    Client limited = *this;
    limited.options_.total_timeout_ms = static_cast<long>(ms);
    return limited;
}

namespace {

// Hands on each list page's listings alone.
Client::ListPages listings_to(const Client::PageListings &on_page) {
    return [&on_page](const std::string &, ListPage page) { on_page(std::move(page.listings)); };
}

} // namespace

void Client::collect_numbers(const PageListings &on_page) const {
    collect_list_pages(listings_to(on_page));
}

void Client::collect_numbers_within_one_limit(const PageListings &on_page) const {
    std::optional<Deadline> deadline;
    // libcurl reads a time-out of 0 as none at all.
    if (options_.total_timeout_ms > 0)
        deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.total_timeout_ms);
    collect_pages(listings_to(on_page), deadline);
}

void Client::collect_list_pages(const ListPages &on_page) const {
    collect_pages(on_page, std::nullopt);
}

void Client::collect_pages(const ListPages &on_page, std::optional<Deadline> deadline) const {
    for (int page = 0; page < list_page_count; ++page) {
        const std::string url = list_page_url(address_, page);
        if (!deadline) {
            on_page(url, read_list_page_at(url));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw Error("GET " + url + ": not requested, the time for the collection had run out");
        on_page(url, within(left).read_list_page_at(url));
    }
}

std::vector<Listing> Client::list_page(int page) const {
    return read_list_page_at(list_page_url(address_, page)).listings;
}

ListPage Client::read_list_page_at(const std::string &url) const {
    return read_page_at(url, headers_, options_,
                        [](const PageText &page) { return read_list_page(page); });
}

std::vector<MessageEntry> Client::messages(std::string_view number) const {
    return get_content(message_page_url(address_, number));
}

std::optional<std::vector<MessageEntry>> Client::message_table(std::string_view number) const {
    return read_page_at(message_page_url(address_, number), headers_, options_,
                        [](const PageText &page) { return read_message_table(page); });
}

std::vector<MessageEntry> Client::get_content(const std::string &url) const {
    return read_page_at(url, headers_, options_,
                        [](const PageText &page) { return read_messages(page); });
}

} // namespace site
