/*
 * Reads a site's pages for a health check and records what happened to each, so that a page
 * failing with an Error still yields a result. Both ways of fetching end in read_inspected, which
 * takes a response, finds its charset, judges its status, and hands the body to a reader that
 * fills in the page-specific fields. Without connections_ the pages are fetched one after another;
 * with it, the list pages are all started first and the message page follows from the callback of
 * list page 0.
 */
#include "inspection.h"

#include "address.h"
#include "client.h"
#include "error.h"

namespace site {

RequestOptions Client::inspection_options() const {
    // The status is judged once the charset is known, by the rule that fetch follows.
    RequestOptions options = options_;
    // Left set, the flag would make a 404, say, fail inside the request, with no response to take
    // a charset from.
    options.refuse_error_status = false;
    return options;
}

void Client::inspect(PageInspection &inspection, const PageRead &read) const {
    const RequestOptions options = inspection_options();
    const Deadline deadline = request_deadline(options);
    read_inspected(
        inspection,
        [this, &inspection, &options] { return get(inspection.url, options, &inspection.trace); },
        deadline, read);
}

// Calls response_of inside the try, so an Error from the transfer is recorded like one from
// reading. Other exception types pass through to the caller.
void Client::read_inspected(PageInspection &inspection,
                            const std::function<Response()> &response_of, Deadline deadline,
                            const PageRead &read) const {
    try {
        const Response response = response_of();
        inspection.charset = detect_charset_and_source(response.content_type, response.body);
        // Uses options_, which still holds the caller's setting, not the altered copy. A refusal
        // here keeps the charset but leaves reading_seconds unset.
        refuse_error_status(inspection.url, response.status, options_);
        const auto started = std::chrono::steady_clock::now();
        const auto took = [&inspection, started] {
            inspection.reading_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        try {
            read(response.body, response.content_type, deadline);
            took();
        } catch (const Error &error) {
            // A page that fails to read reports its time too.
            took();
            // Adds the address to a reading error; the outer catch then stores it.
            throw error.within("GET " + inspection.url + ": ");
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
    // The reader keeps a reference to the inspection, which must outlive it, but shares ownership
    // of the profile.
    return [&inspection, profile](std::string_view body, std::string_view content_type,
                                  Deadline deadline) {
        inspection.page = read_list_page(*profile, prepare_page_text(body, content_type), deadline);
    };
}

PageRead message_page_reader(MessagePageInspection &inspection,
                             std::shared_ptr<const Profile> profile) {
    return [&inspection, profile](std::string_view body, std::string_view content_type,
                                  Deadline deadline) {
        // Both counts are set only after the whole read succeeds, so a failure leaves them at 0.
        const MessagePage page =
            read_message_page(*profile, prepare_page_text(body, content_type), deadline);
        inspection.contents = page.contents;
        inspection.times = page.times;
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
        // Also covers a failed list page 0, whose listings stay empty: number and messages then
        // remain unset.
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
        // Built in place inside site, because the trace pointer and the callback refer to it until
        // the request is done.
        MessagePageInspection &messages = site.messages.emplace();
        messages.url = message_page_url(address_, *profile_, *site.number);
        // Taken here, not shared with the list pages, since this request starts only after page 0
        // has been read.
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
                // Page 0's listings are filled in by now; other pages may finish earlier without
                // effect.
                if (page == 0)
                    start_message_page();
            });
    }
    // The callbacks refer to locals of this function, so they must have finished before it
    // returns.
    connections_->run();
    return site;
}

} // namespace site
