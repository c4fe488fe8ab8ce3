#include "inspection.h"

#include "address.h"
#include "client.h"
#include "error.h"

namespace site {

void Client::inspect(PageInspection &inspection,
                     const std::function<void(std::string_view body, std::string_view content_type,
                                              Deadline deadline)> &read) const {
    // The status is judged here, once the charset is known, by the rule that fetch follows.
    RequestOptions options = options_;
    options.refuse_error_status = false;
    const Deadline deadline = request_deadline(options);
    try {
        const Response response = fetch(inspection.url, headers_, options, &inspection.trace);
        inspection.charset = detect_charset_and_source(response.content_type, response.body);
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
            took();
            throw Error("GET " + inspection.url + ": " + error.what());
        }
    } catch (const Error &error) {
        inspection.error = error.what();
    }
}

ListPageInspection Client::inspect_list_page(int page) const {
    ListPageInspection inspection;
    inspection.url = list_page_url(address_, page);
    inspect(inspection,
            [&inspection](std::string_view body, std::string_view content_type, Deadline deadline) {
                inspection.page = read_list_page(body, content_type, deadline);
            });
    return inspection;
}

MessagePageInspection Client::inspect_message_page(std::string_view number) const {
    MessagePageInspection inspection;
    inspection.url = message_page_url(address_, number);
    inspect(inspection, [&inspection](std::string_view body, std::string_view content_type,
                                      Deadline deadline) {
        ReadLimits limits;
        limits.deadline = deadline;
        const PageLists lists = read_page(prepare_page_text(body, content_type).text, limits);
        inspection.contents = lists.contents;
        inspection.times = lists.times;
    });
    return inspection;
}

} // namespace site
