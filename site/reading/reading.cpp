#include "site/reading/reading.h"

#include "site/base/error.h"
#include "site/reading/document.h"
#include "site/reading/page_reader.h"
#include "site/reading/xpath_run.h"
#include "site/text/page_text.h"

#include <utility>

namespace site {
namespace {

// `page` owns the tree that `run` and the node pointers refer to, so it is declared first and
// outlives both.
ListPage list_page_on_tree(const Profile &profile, const PageText &text, Deadline deadline) {
    const Document page(text);
    XPathRun run(page.tree(), deadline);
    const auto list = [&run](const char *key, const std::string &expression) {
        const std::vector<_xmlNode *> nodes = run.nodes(key, expression);
        // The count is checked before any text is copied, so an expression that selects far too
        // much costs no strings.
        if (nodes.size() > max_listings_per_page)
            throw Error("more than " + std::to_string(max_listings_per_page) +
                            " entries for the profile's \"" + key + "\"",
                        Failure::page_refused);
        std::vector<std::string> values;
        values.reserve(nodes.size());
        // One byte over the bound is enough to refuse the entry.
        for (const _xmlNode *node : nodes)
            values.push_back(run.string_value(key, node, max_field_bytes + 1));
        return values;
    };
    // The order decides which key an error names when several expressions would fail, since the
    // first failure ends the reading.
    std::vector<std::string> numbers = list("numbers", profile.numbers);
    std::vector<std::string> links = list("links", profile.links);
    std::vector<std::string> statuses = list("statuses", profile.statuses);
    std::vector<std::string> countries = list("countries", profile.countries);
    return list_page_of(std::move(numbers), std::move(links), std::move(statuses),
                        std::move(countries));
}

template <typename Text> MessagePage message_page_in_one_pass(Text &&text, Deadline deadline) {
    PageLists lists = read_message_page_lists(std::forward<Text>(text), deadline);
    MessagePage page;
    page.table = lists.message_table;
    page.contents = lists.contents;
    page.times = lists.times;
    for (std::vector<std::string> &cells : lists.message_rows) {
        if (cells.size() < 2)
            continue;
        page.messages.push_back(
            {std::move(cells[1]), cells.size() > 2 ? std::move(cells[2]) : std::string()});
    }
    return page;
}

MessagePage message_page_on_tree(const Profile &profile, const PageText &text, Deadline deadline) {
    const Document page(text);
    XPathRun run(page.tree(), deadline);
    MessagePage read;
    read.table = run.test("message_table", profile.message_table);
    const std::vector<_xmlNode *> rows = run.nodes("message_rows", profile.message_rows);
    if (rows.size() > max_message_rows)
        throw Error("more than " + std::to_string(max_message_rows) +
                        " entries for the profile's \"message_rows\"",
                    Failure::page_refused);
    // An expression may select the same text for every row: what is taken stays within what the
    // page holds.
    std::size_t left = text.text.size();
    const auto joined = [&run, &left](const char *key, const std::string &expression, _xmlNode *row,
                                      std::size_t &count) {
        std::string texts;
        bool first = true;
        for (const _xmlNode *node : run.nodes(key, expression, row)) {
            if (!first)
                texts += '\n';
            first = false;
            const std::string value = run.string_value(key, node, left + 1);
            // Each text costs its size and one byte more, so even empty texts use up the
            // allowance. With 10 bytes left, a text of 9 passes and leaves 0, after which an empty
            // one is refused; a text of 10 is refused at once.
            if (value.size() + 1 > left)
                throw Error(std::string("the profile's \"") + key +
                                "\" gives more text than the page holds",
                            Failure::page_refused);
            left -= value.size() + 1;
            texts += value;
            ++count;
        }
        return texts;
    };
    read.messages.reserve(rows.size());
    for (_xmlNode *row : rows) {
        // Content and time draw on the same `left`, which runs on from row to row and is not
        // reset.
        std::string content =
            joined("message_content", profile.message_content, row, read.contents);
        std::string time = joined("message_time", profile.message_time, row, read.times);
        read.messages.push_back({std::move(content), std::move(time)});
    }
    return read;
}

} // namespace

ListPage read_list_page(const Profile &profile, const PageText &page, Deadline deadline) {
    if (reads_as_builtin(profile))
        return read_list_page(page, deadline);
    return list_page_on_tree(profile, page, deadline);
}

MessagePage read_message_page(const Profile &profile, const PageText &page, Deadline deadline) {
    if (reads_as_builtin(profile))
        return message_page_in_one_pass(page, deadline);
    return message_page_on_tree(profile, page, deadline);
}

MessagePage read_message_page(const Profile &profile, PageText &&page, Deadline deadline) {
    if (reads_as_builtin(profile))
        return message_page_in_one_pass(std::move(page), deadline);
    return message_page_on_tree(profile, page, deadline);
}

ListPage read_list_page(const Profile &profile, std::string body, std::string_view content_type,
                        Deadline deadline) {
    // The prepared text is a temporary that lives until the call returns, long enough for the
    // reading.
    return read_list_page(profile, prepare_page_text(std::move(body), content_type), deadline);
}

MessagePage read_message_page(const Profile &profile, std::string body,
                              std::string_view content_type, Deadline deadline) {
    return read_message_page(profile, prepare_page_text(std::move(body), content_type), deadline);
}

} // namespace site
