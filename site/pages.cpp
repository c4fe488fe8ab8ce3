#include "pages.h"

#include "error.h"

#include <libxml/tree.h>

#include <algorithm>

namespace site {
namespace {

bool is_element(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

std::string direct_text(const xmlNode *cell) {
    std::string text;
    bool first = true;
    for (const xmlNode *child = cell->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)
            continue;
        if (!first)
            text += '\n';
        first = false;
        if (child->content)
            text += reinterpret_cast<const char *>(child->content);
    }
    return text;
}

} // namespace

std::vector<Listing> pair_listings(std::vector<std::string> numbers, std::vector<std::string> links,
                                   std::vector<std::string> statuses,
                                   std::vector<std::string> countries) {
    const std::size_t count =
        std::min({numbers.size(), links.size(), statuses.size(), countries.size()});
    std::vector<Listing> listings;
    listings.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        listings.push_back({std::move(numbers[i]), std::move(links[i]), std::move(statuses[i]),
                            std::move(countries[i])});
    return listings;
}

std::vector<Listing> read_listings(const Document &page) {
    std::vector<Listing> listings =
        pair_listings(page.query(xpath::numbers, max_listings_per_page),
                      page.query(xpath::links, max_listings_per_page),
                      page.query(xpath::statuses, max_listings_per_page),
                      page.query(xpath::countries, max_listings_per_page));
    for (const Listing &listing : listings)
        for (const std::string *field :
             {&listing.number, &listing.link, &listing.status, &listing.country})
            if (field->size() > max_field_bytes)
                throw Error("a listing holds a text longer than " +
                            std::to_string(max_field_bytes) + " bytes");
    return listings;
}

std::vector<MessageEntry> read_messages(const Document &page) {
    std::vector<MessageEntry> entries;
    for (const xmlNode *row : page.select(xpath::message_rows)) {
        const xmlNode *cells[3] = {nullptr, nullptr, nullptr};
        int index = 0;
        for (const xmlNode *child = row->children; child && index < 3; child = child->next)
            if (is_element(child, "td"))
                cells[index++] = child;
        if (!cells[1] && !cells[2])
            continue;
        entries.push_back({cells[1] ? direct_text(cells[1]) : std::string(),
                           cells[2] ? direct_text(cells[2]) : std::string()});
    }
    return entries;
}

} // namespace site
