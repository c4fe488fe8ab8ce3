/*
 * Inspects the site once and reports whether its pages still have the expected shape, as text or
 * as one JSON object. check_site drives it: the client's report goes to judge, which reduces it to
 * a name, an exit status and a reason, and then report and verdict together go to one of the two
 * writers. Both writers and judge draw on the same helpers for list lengths, so that counts and
 * the word "aligned" agree between them. Helpers that return pointers point into the report, which
 * check_site keeps alive until the end.
 */
#include "check.h"

#include "commands.h"
#include "output.h"
#include "site/net/environment.h"
#include "site/text/charset.h"
#include "site/text/escape.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

using SiteReport = site::SiteInspection;

SiteReport read_site(const site::Client &client) {
    return client.inspect_site();
}

// One of a page's lists: its name for one entry and for several, and its length.
struct List {
    const char *one;
    // Also the key of the list in the JSON output, so a change of wording here changes what
    // scripts read.
    const char *many;
    std::size_t count;
};

// The order here is the order in the text line, the JSON keys and the fault messages. The first
// list also gives its name to the fault of a page where all are empty.
std::vector<List> lists_of(const site::ListPageInspection &page) {
    const site::ListCounts &counts = page.page.counts;
    return {{"number", "numbers", counts.numbers},
            {"status", "statuses", counts.statuses},
            {"link", "links", counts.links},
            {"country", "countries", counts.countries}};
}

// Lends only its words to counted, which takes the number separately; the 0 is not read.
const List messages_list{"message", "messages", 0};

// Four empty lists are aligned too, so this alone does not show that a page is in order;
// layout_fault checks for that case.
bool aligned(const std::vector<List> &lists) {
    return std::all_of(lists.begin(), lists.end(),
                       [&lists](const List &list) { return list.count == lists.front().count; });
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string> &words) {
    std::string text;
    // The test for the first word comes before the one for the last, so a single word, which is
    // both, gets no " and ".
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

std::string counted(std::size_t count, const List &list) {
    return std::to_string(count) + " " + (count == 1 ? list.one : list.many);
}

// What is wrong with a list page's lists, naming the short ones; empty when nothing is.
std::string layout_fault(const std::string &url, const std::vector<List> &lists) {
    // With 30 numbers, 30 statuses, 29 links and 30 countries this gives "lists 29 links against
    // 30 numbers, statuses and countries" after the URL.
    std::size_t longest = 0;
    for (const List &list : lists)
        longest = std::max(longest, list.count);
    if (aligned(lists))
        return longest == 0 ? url + " lists no " + lists.front().one : std::string();
    // The lists differ in length from here on, so both vectors get at least one entry and neither
    // side of "against" is left blank.
    std::vector<std::string> short_lists;
    std::vector<std::string> long_lists;
    for (const List &list : lists) {
        if (list.count < longest)
            short_lists.push_back(counted(list.count, list));
        else
            long_lists.push_back(longest == 1 ? list.one : list.many);
    }
    return url + " lists " + joined(short_lists) + " against " + std::to_string(longest) + " " +
           joined(long_lists);
}

struct Verdict {
    const char *name;
    int status;
    std::string reason;
};

// A failed page outranks a changed layout: with any page unread, the verdict is "failed" even if
// another page has a fault.
Verdict judge(const SiteReport &report) {
    std::vector<std::string> failures;
    std::vector<std::string> faults;
    std::size_t numbers = 0;
    for (const site::ListPageInspection &page : report.pages) {
        // A page with an error is not checked for its layout, since its empty lists would say
        // nothing about the site.
        if (page.error)
            failures.push_back(*page.error);
        else if (std::string fault = layout_fault(page.url, lists_of(page)); !fault.empty())
            faults.push_back(std::move(fault));
        // The total is used only in the "ok" reason, which is reached when no page has an error.
        numbers += page.page.listings.size();
    }
    if (report.messages) {
        const site::MessagePageInspection &page = *report.messages;
        if (page.error)
            failures.push_back(*page.error);
        else if (!page.messages)
            faults.push_back(page.url + " holds no message table");
    }

    // Gives the first error in full and just the number of pages when there are more; check_site
    // writes each error to its error stream.
    if (!failures.empty())
        return {"failed", exit_status::site_failed,
                failures.size() == 1 ? failures.front()
                                     : std::to_string(failures.size()) +
                                           " pages failed, the first: " + failures.front()};
    if (!faults.empty()) {
        std::string reason;
        for (const std::string &fault : faults)
            reason += (reason.empty() ? "" : "; ") + fault;
        return {"layout", exit_status::layout_changed, reason};
    }
    // Reads, for example, "90 numbers on 3 list pages and 12 messages on" and the URL. A page
    // without a message table has already been returned as a fault, so value_or does not hide one
    // here.
    std::string reason = counted(numbers, {"number", "numbers", 0}) + " on " +
                         counted(report.pages.size(), {"list page", "list pages", 0});
    if (report.messages)
        reason += " and " + counted(report.messages->messages.value_or(0), messages_list) + " on " +
                  report.messages->url;
    return {"ok", exit_status::done, reason + ", every list lined up"};
}

// The certificate of the first page whose handshake reached one.
const site::CertificateInfo *certificate_of(const SiteReport &report) {
    // The result points into the report, or is null when no page has a certificate, and must not
    // outlive it.
    for (const site::ListPageInspection &page : report.pages)
        if (page.trace.certificate)
            return &*page.trace.certificate;
    if (report.messages && report.messages->trace.certificate)
        return &*report.messages->trace.certificate;
    return nullptr;
}

// List pages come first, then the message page if there is one. The pointers go into the report,
// and the error lines of check_site follow this order.
std::vector<const site::PageInspection *> every_page(const SiteReport &report) {
    std::vector<const site::PageInspection *> pages;
    for (const site::ListPageInspection &page : report.pages)
        pages.push_back(&page);
    if (report.messages)
        pages.push_back(&*report.messages);
    return pages;
}

// Rounds to milliseconds for both formats, so 0.12345 shows as 0.123 in the text and in the JSON.
double rounded_seconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

// --- text

std::string source_text(site::CharsetSource source) {
    switch (source) {
    case site::CharsetSource::bom:
        return "from its byte-order mark";
    case site::CharsetSource::header:
        return "from the Content-Type header";
    case site::CharsetSource::meta:
        return "from a meta tag";
    case site::CharsetSource::fallback:
        // Leaves the switch for the return below it. Without a default label, a compiler that
        // checks enum switches can point out a source added later.
        break;
    }
    return "by default";
}

// A page's line; `holds` tells what a page that was read holds.
void write_page_text(std::ostream &out, const std::string &label, const site::PageInspection &page,
                     const std::string &holds) {
    out << label << ": " << page.url << ": ";
    // Seconds and bytes are dereferenced on the strength of the status alone, so a trace that has
    // a status must have both of them.
    if (page.trace.status) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", rounded_seconds(*page.trace.seconds));
        out << "HTTP " << *page.trace.status << ", " << *page.trace.bytes << " bytes in " << seconds
            << " s";
        if (page.reading_seconds) {
            std::snprintf(seconds, sizeof seconds, "%.3f", rounded_seconds(*page.reading_seconds));
            out << ", read in " << seconds << " s";
        }
    } else {
        out << "no response";
    }
    if (page.charset)
        out << ", " << site::charset_name(page.charset->charset) << ' '
            << source_text(page.charset->source);
    // What the page holds is left out here, because counts of zero would look like a finding. The
    // error itself appears in the error stream, and in the verdict if it is the first.
    if (page.error) {
        out << "; failed\n";
        return;
    }
    out << "; " << holds << '\n';
}

// Gives "30 numbers, 30 statuses, 30 links, 30 countries, aligned". A page with four empty lists
// also reads "aligned" here, although judge reports it as a layout fault.
std::string list_page_holds(const site::ListPageInspection &page) {
    const std::vector<List> lists = lists_of(page);
    std::string text;
    for (const List &list : lists)
        text += (text.empty() ? "" : ", ") + counted(list.count, list);
    return text + (aligned(lists) ? ", aligned" : ", not aligned");
}

// An absent count means that the table is missing, which judge treats as a fault; a count of 0
// means a table without messages, which it accepts.
std::string message_page_holds(const site::MessagePageInspection &page) {
    return page.messages ? counted(*page.messages, messages_list) : "no message table";
}

void write_certificate_text(std::ostream &out, const SiteReport &report) {
    out << "certificate: ";
    const site::CertificateInfo *certificate = certificate_of(report);
    if (!certificate) {
        const std::vector<const site::PageInspection *> pages = every_page(report);
        // One page with the flag is enough, so that a certificate that could not be read is not
        // reported as one that was never presented.
        const bool too_large =
            std::any_of(pages.begin(), pages.end(), [](const site::PageInspection *page) {
                return page->trace.certificate_message_too_large;
            });
        out << (too_large ? "not read, the site's certificate message was too large\n"
                          : "none presented\n");
        return;
    }
    // These names come from the server's certificate, so they pass through site::escaped before
    // they are printed.
    out << site::escaped(certificate->subject) << ", issued by "
        << site::escaped(certificate->issuer);
    std::vector<std::string> names;
    for (const std::string &name : certificate->names)
        names.push_back(site::escaped(name));
    // The singular covers -1 as well as 1, as the number of days can be negative.
    out << (names.empty() ? ", with no subjectAltName" : ", for " + joined(names)) << ", until "
        << certificate->not_after << " (" << certificate->days_left
        << (certificate->days_left == 1 || certificate->days_left == -1 ? " day" : " days")
        << " left), " << (certificate->trusted ? "trusted" : "not trusted") << '\n';
}

void write_text(std::ostream &out, const site::Client &client, const SiteReport &report,
                const Verdict &verdict) {
    out << "site: " << client.address() << '\n';
    // A Windows path with its backslashes as typed, as the settings' messages show it.
    const std::string &file = client.profile().file;
    // The substr below drops the quotation mark at each end: a quoted p.json has 8 characters, and
    // substr(1, 6) leaves the 6 of the name. An empty setting takes the other branch.
    const std::string shown = site::quoted_setting(file);
    out << "profile: "
        << (file.empty() ? std::string("built-in") : shown.substr(1, shown.size() - 2)) << '\n';
    // The index is printed as the page's number, so report.pages has to be in page order, starting
    // with list page 0.
    for (std::size_t i = 0; i < report.pages.size(); ++i)
        write_page_text(out, "list page " + std::to_string(i), report.pages[i],
                        list_page_holds(report.pages[i]));
    // The number is dereferenced without a test of its own, so a report with messages must also
    // have a number.
    if (report.messages)
        write_page_text(out, "message page of " + site::escaped(*report.number), *report.messages,
                        message_page_holds(*report.messages));
    else
        out << "message page: not read, list page 0 gave no number\n";
    write_certificate_text(out, report);
    out << verdict.name << ": " << verdict.reason << '\n';
}

// --- JSON

template <typename Value> Json or_null(const std::optional<Value> &value) {
    return value ? Json(*value) : Json();
}

// A page's keys, with `holds` between its charset and its error: what a page that was read
// holds, or nulls under the same keys.
Json page_json(const site::PageInspection &page, const Json &holds) {
    // Json is the ordered variant, so keys are printed in the order written here. Values that are
    // unknown become null and keep their key, which gives readers the same keys for each page.
    Json json = {
        {"url", page.url},
        {"status", or_null(page.trace.status)},
        {"bytes", or_null(page.trace.bytes)},
        {"seconds", page.trace.seconds ? Json(rounded_seconds(*page.trace.seconds)) : Json()},
        {"reading_seconds",
         page.reading_seconds ? Json(rounded_seconds(*page.reading_seconds)) : Json()},
        {"charset", page.charset ? Json(site::charset_name(page.charset->charset)) : Json()},
        {"charset_from",
         page.charset ? Json(site::charset_source_name(page.charset->source)) : Json()}};
    // A page that was not read has lists of unknown length.
    for (auto item = holds.begin(); item != holds.end(); ++item)
        json[item.key()] = page.error ? Json() : item.value();
    json["error"] = page.error ? Json(*page.error) : Json();
    return json;
}

Json list_page_json(const site::ListPageInspection &page) {
    const std::vector<List> lists = lists_of(page);
    // Starts as null and turns into an object at the first key that is assigned.
    Json holds;
    for (const List &list : lists)
        holds[list.many] = list.count;
    holds["aligned"] = aligned(lists);
    return page_json(page, holds);
}

// Every message has its content and its time, so "contents" and "times" are the messages' count
// too, and "aligned" says whether the page holds the message table.
Json message_page_json(const site::MessagePageInspection &page) {
    const std::size_t count = page.messages.value_or(0);
    return page_json(page, {{"messages", count},
                            {"contents", count},
                            {"times", count},
                            {"aligned", page.messages.has_value()}});
}

Json certificate_json(const site::CertificateInfo *certificate) {
    if (!certificate)
        return Json();
    // Begins as an array and not as a plain Json, so a certificate without names gives [] and not
    // null.
    Json names = Json::array();
    for (const std::string &name : certificate->names)
        names.push_back(name);
    return {{"subject", certificate->subject},
            {"issuer", certificate->issuer},
            {"names", names},
            {"not_after", certificate->not_after.empty() ? Json() : Json(certificate->not_after)},
            {"days_left", certificate->days_left},
            {"trusted", certificate->trusted}};
}

void write_json(std::ostream &out, const site::Client &client, const SiteReport &report,
                const Verdict &verdict) {
    Json pages = Json::array();
    for (const site::ListPageInspection &page : report.pages)
        pages.push_back(list_page_json(page));
    // Stays null when no message page was read. Otherwise the number comes first and update adds
    // the page's keys after it.
    Json messages;
    if (report.messages) {
        messages = {{"number", *report.number}};
        messages.update(message_page_json(*report.messages));
    }
    const Json json = {
        {"site", client.address()},
        {"profile", client.profile().file.empty() ? Json() : Json(client.profile().file)},
        {"verdict", verdict.name},
        {"reason", verdict.reason},
        {"certificate", certificate_json(certificate_of(report))},
        {"pages", pages},
        {"messages", messages}};
    // The qualified name is needed: the four-argument write_json of this unnamed namespace hides
    // the one in cli.
    cli::write_json(out, json);
}

} // namespace

// The result is the exit status from judge, the same for both formats. Layout faults appear only
// in the report; the error stream gets the errors of pages that failed.
int check_site(const site::Client &client, Format format, std::ostream &out, std::ostream &err) {
    const SiteReport report = read_site(client);
    const Verdict verdict = judge(report);
    if (format == Format::json)
        write_json(out, client, report, verdict);
    else
        write_text(out, client, report, verdict);
    // Flushed before the errors are written, so that the report comes first when both streams end
    // up in the same place.
    out.flush();
    for (const site::PageInspection *page : every_page(report))
        if (page->error)
            err << error_prefix << *page->error << '\n';
    return verdict.status;
}

} // namespace cli
