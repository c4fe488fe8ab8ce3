#include "inspection.h"

#include "address.h"
#include "client.h"
#include "error.h"

namespace site {

void Client::inspect(
    PageInspection &inspection,
    const std::function<void(std::string_view body, std::string_view content_type)> &read) const {
    // The status is judged here, once the charset is known, by the rule that fetch follows.
    RequestOptions options = options_;
    options.refuse_error_status = false;
    try {
        const Response response = fetch(inspection.url, headers_, options, &inspection.trace);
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

ListPageInspection Client::inspect_list_page(int page) const {
    ListPageInspection inspection;
    inspection.url = list_page_url(address_, page);
    inspect(inspection, [&inspection](std::string_view body, std::string_view content_type) {
        inspection.page = read_list_page(body, content_type);
    });
    return inspection;
}

MessagePageInspection Client::inspect_message_page(std::string_view number) const {
    MessagePageInspection inspection;
    inspection.url = message_page_url(address_, number);
    inspect(inspection, [&inspection](std::string_view body, std::string_view content_type) {
        const PageLists lists = read_message_page_lists(body, content_type);
        inspection.contents = lists.contents;
        inspection.times = lists.times;
    });
    return inspection;
}

} // namespace site
