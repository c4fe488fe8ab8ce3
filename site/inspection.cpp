#include "inspection.h"

#include "address.h"
#include "client.h"
#include "error.h"

namespace site {

RequestOptions Client::inspection_options() const {
    // The status is judged once the charset is known, by the rule that fetch follows.
    RequestOptions options = options_;
    options.refuse_error_status = false;
    return options;
}

void Client::inspect(PageInspection &inspection, const PageRead &read) const {
    read_inspected(
        inspection,
        [this, &inspection] {
            return get(inspection.url, inspection_options(), &inspection.trace);
        },
        read);
}

void Client::read_inspected(PageInspection &inspection,
                            const std::function<Response()> &response_of,
                            const PageRead &read) const {
    try {
        const Response response = response_of();
        inspection.charset = detect_charset_and_source(response.content_type, response.body);
        refuse_error_status(inspection.url, response.status, options_);
        try {
            read(response.body, response.content_type);
        } catch (const Error &error) {
            throw Error("GET " + inspection.url + ": " + error.what());
        }
    } catch (const Error &error) {
        inspection.error = error.what();
    }
}

namespace {

using PageRead = std::function<void(std::string_view body, std::string_view content_type)>;

// The health check reads each page by the same reading as the commands and the window.

PageRead list_page_reader(ListPageInspection &inspection,
                          const std::function<ListPage(std::string_view, std::string_view)> &read) {
    return [&inspection, read](std::string_view body, std::string_view content_type) {
        inspection.page = read(body, content_type);
    };
}

PageRead
message_page_reader(MessagePageInspection &inspection,
                    const std::function<MessagePage(std::string_view, std::string_view)> &read) {
    return [&inspection, read](std::string_view body, std::string_view content_type) {
        const MessagePage page = read(body, content_type);
        inspection.contents = page.contents;
        inspection.times = page.times;
    };
}

} // namespace

ListPageInspection Client::inspect_list_page(std::size_t page) const {
    ListPageInspection inspection;
    inspection.url = list_page_url(address_, *profile_, page);
    inspect(inspection, list_page_reader(inspection, list_page_reading()));
    return inspection;
}

MessagePageInspection Client::inspect_message_page(std::string_view number) const {
    MessagePageInspection inspection;
    inspection.url = message_page_url(address_, *profile_, number);
    inspect(inspection, message_page_reader(inspection, message_page_reading()));
    return inspection;
}

SiteInspection Client::inspect_site() const {
    SiteInspection site;
    if (!connections_) {
        for (std::size_t page = 0; page < profile_->list_pages.size(); ++page)
            site.pages.push_back(inspect_list_page(page));
        const std::vector<Listing> &first = site.pages.front().page.listings;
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
        MessagePageInspection &messages = site.messages.emplace();
        messages.url = message_page_url(address_, *profile_, *site.number);
        connections_->start(messages.url, headers_, options, &messages.trace,
                            [this, &messages](FetchResult result) {
                                read_inspected(
                                    messages, [&result] { return result.take(); },
                                    message_page_reader(messages, message_page_reading()));
                            });
    };
    for (std::size_t page = 0; page < profile_->list_pages.size(); ++page) {
        ListPageInspection &inspection = site.pages[page];
        inspection.url = list_page_url(address_, *profile_, page);
        connections_->start(inspection.url, headers_, options, &inspection.trace,
                            [this, &inspection, &start_message_page, page](FetchResult result) {
                                read_inspected(
                                    inspection, [&result] { return result.take(); },
                                    list_page_reader(inspection, list_page_reading()));
                                if (page == 0)
                                    start_message_page();
                            });
    }
    connections_->run();
    return site;
}

} // namespace site
