// The reading through a site profile's expressions, on libxml2's tree, against the one-pass
// reading, on any page: with the built-in expressions written otherwise, both give the same
// listings and messages, or both refuse the page.

#include "fuzz_support.h"
#include "site/base/error.h"
#include "site/reading/profile.h"
#include "site/reading/reading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The built-in expressions in parentheses, which the one-pass reader does not know.
const site::Profile &on_tree() {
    static const site::Profile profile = [] {
        site::Profile tree = site::builtin_profile();
        for (std::string *expression :
             {&tree.statuses, &tree.numbers, &tree.links, &tree.countries, &tree.message_table,
              &tree.message_rows, &tree.message_content, &tree.message_time})
            *expression = "(" + *expression + ")";
        return tree;
    }();
    return profile;
}

std::string shown(const site::ListPage &page) {
    std::string text =
        std::to_string(page.counts.numbers) + " " + std::to_string(page.counts.statuses) + " " +
        std::to_string(page.counts.links) + " " + std::to_string(page.counts.countries) + "\n";
    for (const site::Listing &listing : page.listings)
        text += listing.number + "|" + listing.link + "|" + listing.status + "|" + listing.country +
                "\n";
    return text;
}

std::string shown(const site::MessagePage &page) {
    std::string text = std::string(page.table ? "table " : "no table ") +
                       std::to_string(page.contents) + " " + std::to_string(page.times) + "\n";
    for (const site::MessageEntry &message : page.messages)
        text += message.content + "|" + message.time + "\n";
    return text;
}

// A page's readings by both readers: equal when both read it. The one-pass reader counts every
// row of the message table against its bound, the tree only the rows that are messages, so a
// refusal for too many entries may stand alone.
template <typename Read> void compare(std::string_view body, Read read, const char *what) {
    std::optional<std::string> one_pass;
    std::optional<std::string> tree;
    std::string one_pass_error;
    std::string tree_error;
    try {
        one_pass = shown(read(site::builtin_profile(), body));
    } catch (const site::Error &error) {
        one_pass_error = error.what();
    }
    try {
        tree = shown(read(on_tree(), body));
    } catch (const site::Error &error) {
        tree_error = error.what();
    }
    if (one_pass && tree) {
        if (*one_pass != *tree)
            std::fprintf(stderr, "%s: one pass:\n%s\ntree:\n%s\n", what, one_pass->c_str(),
                         tree->c_str());
        fuzz::require(*one_pass == *tree, "the tree gives what the one-pass reading gives");
        return;
    }
    const auto bound = [](const std::string &error) {
        return error.find("more than 1000 entries") != std::string::npos;
    };
    if (one_pass.has_value() != tree.has_value() && !bound(one_pass_error) && !bound(tree_error))
        std::fprintf(stderr, "%s: one pass: \"%s\", tree: \"%s\"\n", what, one_pass_error.c_str(),
                     tree_error.c_str());
    fuzz::require(one_pass.has_value() == tree.has_value() || bound(one_pass_error) ||
                      bound(tree_error),
                  "the tree refuses what the one-pass reading refuses");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    compare(
        body,
        [](const site::Profile &profile, std::string_view page) {
            return site::read_list_page(profile, std::string(page), "text/html");
        },
        "list page");
    compare(
        body,
        [](const site::Profile &profile, std::string_view page) {
            return site::read_message_page(profile, std::string(page), "text/html");
        },
        "message page");
    return 0;
}
