/*
 * Builds a client's settings from the environment, then requests a site's list and message pages
 * and has each body read against the client's profile. Pages are requested one after another
 * through get or, when connections are kept, side by side through connections_, with callbacks
 * that run hands the results to. A time limit becomes a deadline before the request goes out, so
 * transfer and reading draw on the same allowance. The collecting and reading calls throw the
 * first failure, while the inspect calls pass through read_inspected, which stores it in the
 * result. Modified clients are copies that share one immutable profile.
 */
#include "site/client.h"

#include "site/base/error.h"
#include "site/net/address.h"
#include "site/net/ca_file.h"
#include "site/net/environment.h"
#include "site/reading/reading.h"
#include "site/text/escape.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace site {

const char *default_site_address() {
    return builtin_profile().site.c_str();
}

namespace {

// A page that could not be read: not what Kelmora reads, unless its reader said more. Read
// under an HTTP error status, the page was the site's error rather than the page asked for.
Error unread_page(const std::string &url, long status, const Error &error) {
    // The status is tested before the kind of failure, so even a reading that ran out of time
    // counts as http_status here. A 404 page without HTML gives "<page>: HTTP status 404, the page
    // holds no HTML element".
    if (status < 200 || status > 299)
        return Error(request_name(url) + ": HTTP status " + std::to_string(status) + ", " +
                         error.what(),
                     Failure::http_status);
    if (error.failure() == Failure::other)
        return Error(request_name(url) + ": " + error.what(), Failure::unexpected_page);
    return error.within(request_name(url) + ": ");
}

// What `read` makes of the response's body, which it takes, and Content-Type, the page at `url`,
// by `deadline`; a failure names the address.
template <typename Read>
auto read_response(const std::string &url, Response response, Deadline deadline, Read read) {
    // Only site::Error is caught; anything else, such as std::bad_alloc, passes through without
    // the address.
    try {
        // Moving the body out leaves the status intact for the handler. The Content-Type is handed
        // on from `response`, which as a parameter outlives the call.
        return read(std::move(response.body), response.content_type, deadline);
    } catch (const Error &error) {
        throw unread_page(url, response.status, error);
    }
}

// Windows' "Copy as path" puts a path in double quotes, and users paste it as it comes.
std::string without_surrounding_quotes(std::string text) {
    // The size test keeps a lone quote from counting as both ends. One pair is removed: "" gives
    // an empty text, and a path quoted twice keeps its inner quotes.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

Settings settings_from_environment() {
    Settings settings;
    // Read first: its site is the default address.
    if (const std::optional<std::string> file = environment_variable("KELMORA_PROFILE");
        file && !file->empty())
        settings.profile = read_profile(*file);
    // There is no test for emptiness here, unlike for the other two variables: an empty value goes
    // to check_site_address instead of counting as unset. Without the variable, a profile's site
    // is used if it differs from the built-in one, which is itself checked under the name
    // KELMORA_SITE_ADDRESS.
    const std::optional<std::string> address = environment_variable("KELMORA_SITE");
    // A profile's own site was checked as the profile was read.
    if (address)
        settings.address = check_site_address(*address);
    else if (settings.profile.site != default_site_address())
        settings.address = settings.profile.site;
    else
        settings.address = check_site_address(default_site_address(), "KELMORA_SITE_ADDRESS");
    try {
        if (const std::optional<std::string> value = environment_variable("SSL_CERT_FILE");
            value && !value->empty()) {
            std::string ca_file = without_surrounding_quotes(*value);
            // Quotes around no path name no file, and were meant to name one: not the system's
            // store.
            if (ca_file.empty())
                throw SettingError("SSL_CERT_FILE", SettingProblem::empty,
                                   "SSL_CERT_FILE \"\" is empty: its quotes hold no path");
            check_ca_file(ca_file);
            settings.options.ca_file = std::move(ca_file);
        }
    } catch (const SettingError &) {
        // Handlers are tried in order, so this one must come first: the next would turn the
        // specific problem, such as SettingProblem::empty, into SettingProblem::other.
        throw;
    } catch (const Error &error) {
        // Whatever else refuses the file, its user is told which setting to mend.
        throw SettingError("SSL_CERT_FILE", SettingProblem::other, error.what());
    }
    return settings;
}

Client::Client(Settings settings, Headers headers)
    : Client(std::move(settings.address), std::move(headers), std::move(settings.options),
             std::move(settings.profile)) {}

// The profile is held by shared pointer to const, so copying a client does not copy it and the
// reading functions can keep it alive themselves. connections_ starts out null, which means a
// connection for each request.
Client::Client(std::string address, Headers headers, RequestOptions options, Profile profile)
    : address_(std::move(address)), headers_(std::move(headers)), options_(std::move(options)),
      profile_(std::make_shared<const Profile>(std::move(profile))) {}

Client Client::within(std::chrono::milliseconds limit) const {
    // libcurl reads a time-out of 0 as none at all.
    long long ms = std::max<long long>(limit.count(), 1);
    // A client without a limit holds 0, and taking the minimum with that would remove the new
    // limit too. With a limit of 5000 ms, a client set to 3000 stays at 3000, and one set to 0
    // gets 5000.
    if (options_.total_timeout_ms > 0)
        ms = std::min<long long>(ms, options_.total_timeout_ms);
    Client limited = *this;
    limited.options_.total_timeout_ms = static_cast<long>(ms);
    return limited;
}

Client Client::keeping_connections() const {
    Client keeping = *this;
    // This replaces any connections the client already kept, so calling it on a keeping client
    // starts a separate set instead of sharing the old one.
    keeping.connections_ = std::make_shared<Connections>();
    return keeping;
}

Client Client::with_clock(Clock clock) const {
    Client clocked = *this;
    // The clock decides deadlines and reading times in this class; fetch is not given it, so a
    // transfer's own time-out does not follow it.
    clocked.clock_ = std::move(clock);
    return clocked;
}

Deadline Client::request_deadline(const RequestOptions &options) const {
    // libcurl reads a time-out of 0 as none at all.
    if (options.total_timeout_ms <= 0)
        return std::nullopt;
    return clock_.now() + std::chrono::milliseconds(options.total_timeout_ms);
}

std::chrono::milliseconds Client::left_until(std::chrono::steady_clock::time_point deadline) const {
    // The cast cuts towards zero, so 0.9 ms left counts as 0, and a deadline that has passed by a
    // millisecond or more gives a negative value.
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.now());
}

Response Client::get(const std::string &url, const RequestOptions &options, Trace *trace) const {
    if (connections_)
        return fetch(url, headers_, options, *connections_, trace);
    return fetch(url, headers_, options, trace);
}

namespace {

// Hands on each list page's listings alone.
Client::ListPages listings_to(const Client::PageListings &on_page) {
    // `on_page` is captured by reference, so the result must not outlive the caller's function.
    // The collecting calls keep to this by finishing before they return.
    return [&on_page](const std::string &, ListPage page) { on_page(std::move(page.listings)); };
}

} // namespace

void Client::collect_numbers(const PageListings &on_page) const {
    collect_list_pages(listings_to(on_page));
}

void Client::collect_numbers_within_one_limit(const PageListings &on_page) const {
    // The deadline is fixed once, before the first page. If the client has no time limit there is
    // no deadline, and this does the same as collect_numbers.
    collect_pages(listings_to(on_page), request_deadline(options_));
}

void Client::collect_list_pages(const ListPages &on_page) const {
    collect_pages(on_page, std::nullopt);
}

void Client::collect_pages(const ListPages &on_page, Deadline deadline) const {
    if (connections_) {
        // Every page is requested at once, so each may have the whole limit.
        if (deadline)
            within(left_until(*deadline)).collect_pages_side_by_side(on_page);
        else
            collect_pages_side_by_side(on_page);
        return;
    }
    for (std::size_t page = 0; page < profile_->list_pages.size(); ++page) {
        const std::string url = list_page_url(address_, *profile_, page);
        if (!deadline) {
            on_page(url, read_list_page_at(url));
            continue;
        }
        // Measured anew for each page, so time spent in `on_page` counts as well. With a limit of
        // 30000 ms and 12000 gone, the next page gets 18000.
        const auto left = left_until(*deadline);
        // This test cannot be left to within, which raises 0 or less to 1 ms and would still send
        // the request.
        if (left.count() <= 0)
            throw Error(request_name(url) +
                            ": not requested, the time for the collection had run out",
                        Failure::timed_out);
        // The limited client passes its shortened limit to read_at, so reading the page is bound
        // by it as well as the transfer.
        on_page(url, within(left).read_list_page_at(url));
    }
}

void Client::collect_pages_side_by_side(const ListPages &on_page) const {
    std::vector<std::string> urls;
    for (std::size_t page = 0; page < profile_->list_pages.size(); ++page)
        urls.push_back(list_page_url(address_, *profile_, page));
    // Sized before any request starts, so each callback can fill its own slot by index, whatever
    // order the responses come in.
    std::vector<std::optional<FetchResult>> results(urls.size());
    std::size_t next = 0;
    const Deadline deadline = request_deadline(options_);
    // In page order, each page as soon as it and every page before it have come; a failure
    // thrown here ends the requests still running.
    const auto hand_over = [&] {
        // If pages 1 and 2 come first, nothing is handed over; when page 0 comes, the loop passes
        // on 0, 1 and 2. A failed request waits for its turn in the same way, because its result
        // is opened with take only here. What take throws is raised before read_response begins,
        // so it is not wrapped a second time.
        for (; next < results.size() && results[next]; ++next)
            on_page(urls[next], read_response(urls[next], results[next]->take(), deadline,
                                              list_page_reading()));
    };
    // The callbacks refer to locals of this function, so the requests must be run to their end
    // here, before it returns. `page` is captured by value because the loop goes on changing it.
    for (std::size_t page = 0; page < urls.size(); ++page)
        connections_->start(urls[page], headers_, options_, nullptr,
                            [&results, &hand_over, page](FetchResult result) {
                                results[page].emplace(std::move(result));
                                hand_over();
                            });
    connections_->run();
}

std::vector<Listing> Client::list_page(std::size_t page) const {
    return read_list_page_at(list_page_url(address_, *profile_, page)).listings;
}

Client::ListPageReading Client::list_page_reading() const {
    return
        [profile = profile_](std::string body, std::string_view content_type, Deadline deadline) {
            // The captured shared pointer keeps the profile alive for as long as the returned
            // function exists, even if the client is gone.
            return read_list_page(*profile, std::move(body), content_type, deadline);
        };
}

Client::MessagePageReading Client::message_page_reading() const {
    return
        [profile = profile_](std::string body, std::string_view content_type, Deadline deadline) {
            return read_message_page(*profile, std::move(body), content_type, deadline);
        };
}

// Its return type is deduced, so this definition has to stand above the functions that call it.
template <typename Read> auto Client::read_at(const std::string &url, Read read) const {
    // Taken before the request: with a limit of 20000 ms and a transfer of 15000, 5000 remain for
    // reading. A failure of get itself is thrown before read_response begins and is passed on
    // unchanged.
    const Deadline deadline = request_deadline(options_);
    return read_response(url, get(url, options_), deadline, read);
}

ListPage Client::read_list_page_at(const std::string &url) const {
    return read_at(url, list_page_reading());
}

std::vector<MessageEntry> Client::messages(std::string_view number) const {
    return get_content(message_page_url(address_, *profile_, number));
}

std::optional<std::vector<MessageEntry>> Client::message_table(std::string_view number) const {
    MessagePage page =
        read_at(message_page_url(address_, *profile_, number), message_page_reading());
    if (!page.table)
        return std::nullopt;
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the messages would be copied.
    return std::move(page.messages);
}

std::vector<MessageEntry> Client::get_content(const std::string &url) const {
    // The table flag is dropped here, so a caller that must tell a page without a table from one
    // without messages has to use message_table.
    return read_at(url, message_page_reading()).messages;
}

// --- the health check's reading: failures kept in the result, not thrown

RequestOptions Client::inspection_options() const {
    // The status is judged once the charset is known, by the rule that fetch follows.
    RequestOptions options = options_;
    // With refusal on, fetch would throw on an error status and the response, with its charset,
    // would be lost to the inspection.
    options.refuse_error_status = false;
    return options;
}

void Client::inspect(PageInspection &inspection, const PageRead &read) const {
    const RequestOptions options = inspection_options();
    const Deadline deadline = request_deadline(options);
    // The request is passed as a function so that it runs inside read_inspected's try block;
    // called here, its failure would escape to the caller.
    read_inspected(
        inspection,
        [this, &inspection, &options] { return get(inspection.url, options, &inspection.trace); },
        deadline, read);
}

void Client::read_inspected(PageInspection &inspection,
                            const std::function<Response()> &response_of, Deadline deadline,
                            const PageRead &read) const {
    try {
        const Response response = response_of();
        // Stored before the status is judged, so that a refused page still reports its charset.
        inspection.charset = detect_charset_and_source(response.content_type, response.body);
        // This takes the client's own options_, not those of inspection_options, in which refusal
        // is switched off.
        refuse_error_status(inspection.url, response.status, options_);
        const auto started = clock_.now();
        const auto took = [this, &inspection, started] {
            inspection.reading_seconds =
                std::chrono::duration<double>(clock_.now() - started).count();
        };
        try {
            // The inner try block gives the address prefix to reading errors alone. took runs on
            // both outcomes, so a page that could not be read still reports how long the attempt
            // lasted.
            read(response.body, response.content_type, deadline);
            took();
        } catch (const Error &error) {
            took();
            throw error.within(request_name(inspection.url) + ": ");
        }
    } catch (const Error &error) {
        inspection.error = error.what();
    }
}

namespace {

using PageRead =
    std::function<void(std::string_view body, std::string_view content_type, Deadline deadline)>;

// The health check reads each page by the same reading as the commands and the window.
PageRead list_page_reader(ListPageInspection &inspection, std::shared_ptr<const Profile> profile) {
    return [&inspection, profile](std::string_view body, std::string_view content_type,
                                  Deadline deadline) {
        // The body arrives as a view of a response that read_inspected holds as const, so the
        // reader gets a copy. If reading throws, `page` stays empty.
        inspection.page = read_list_page(*profile, std::string(body), content_type, deadline);
    };
}

PageRead message_page_reader(MessagePageInspection &inspection,
                             std::shared_ptr<const Profile> profile) {
    return [&inspection, profile](std::string_view body, std::string_view content_type,
                                  Deadline deadline) {
        const MessagePage page =
            read_message_page(*profile, std::string(body), content_type, deadline);
        // Without a table the count stays unset, which keeps that case apart from a table with 0
        // messages.
        if (page.table)
            inspection.messages = page.messages.size();
    };
}

} // namespace

ListPageInspection Client::inspect_list_page(std::size_t page) const {
    ListPageInspection inspection;
    inspection.url = list_page_url(address_, *profile_, page);
    inspect(inspection, list_page_reader(inspection, profile_));
    return inspection;
}

MessagePageInspection Client::inspect_message_page(std::string_view number) const {
    MessagePageInspection inspection;
    inspection.url = message_page_url(address_, *profile_, number);
    inspect(inspection, message_page_reader(inspection, profile_));
    return inspection;
}

SiteInspection Client::inspect_site() const {
    SiteInspection site;
    if (!connections_) {
        for (std::size_t page = 0; page < profile_->list_pages.size(); ++page)
            site.pages.push_back(inspect_list_page(page));
        const std::vector<Listing> &first = site.pages.front().page.listings;
        // The list is empty when page 0 failed as well as when it lists nothing; either way no
        // message page is requested.
        if (!first.empty()) {
            site.number = first.front().number;
            site.messages = inspect_message_page(*site.number);
        }
        return site;
    }

    // Set up before any request starts: each request writes its trace where it stands.
    site.pages.resize(profile_->list_pages.size());
    const RequestOptions options = inspection_options();
    const auto start_message_page = [&] {
        const std::vector<Listing> &first = site.pages.front().page.listings;
        if (first.empty())
            return;
        site.number = first.front().number;
        // The message page is created in place inside `site`, so the trace pointer and the
        // callback's reference stay valid until run is done.
        MessagePageInspection &messages = site.messages.emplace();
        messages.url = message_page_url(address_, *profile_, *site.number);
        // The message page gets a full time limit of its own, counted from this moment and not
        // from the start of the list pages.
        const Deadline deadline = request_deadline(options);
        connections_->start(messages.url, headers_, options, &messages.trace,
                            [this, &messages, deadline](FetchResult result) {
                                read_inspected(
                                    messages, [&result] { return result.take(); }, deadline,
                                    message_page_reader(messages, profile_));
                            });
    };
    const Deadline deadline = request_deadline(options);
    for (std::size_t page = 0; page < profile_->list_pages.size(); ++page) {
        ListPageInspection &inspection = site.pages[page];
        inspection.url = list_page_url(address_, *profile_, page);
        connections_->start(
            inspection.url, headers_, options, &inspection.trace,
            [this, &inspection, &start_message_page, page, deadline](FetchResult result) {
                read_inspected(
                    inspection, [&result] { return result.take(); }, deadline,
                    list_page_reader(inspection, profile_));
                // This must follow read_inspected, which fills the listings it looks at. It is
                // called after a failure too, and then finds no listings. The new request is added
                // while run is still working through the others.
                if (page == 0)
                    start_message_page();
            });
    }
    // The callbacks refer to `site` and to locals here, so `site` may be returned only once run
    // has finished.
    connections_->run();
    return site;
}

} // namespace site
