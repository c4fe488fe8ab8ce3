#pragma once

#include <cstddef>
#include <string_view>

namespace site {

// libxml2 2.9's HTML parser spends time that grows faster than the page on two things: it checks
// each new attribute of a tag against all earlier ones, and its name dictionary stops growing
// at a few thousand slots, so that every distinct element, attribute or entity name lengthens
// the lookup of every later one. Even in linear time it spends up to 4 µs and 250 bytes on each
// tag, attribute and reference, so that 8 MiB of "<p>" would take 10 s and 600 MB. A page is
// refused before parsing when any of the three goes far beyond what real pages hold: a list
// page of the most listings that Kelmora reads holds about 40,000 tokens.
inline constexpr std::size_t max_attributes_per_tag = 256;
inline constexpr std::size_t max_distinct_names = 10'000;
inline constexpr std::size_t max_tokens = 200'000;

struct MarkupCounts {
    // The most attributes that any start tag can hold as libxml2 reads tags, duplicates included;
    // a '<' that libxml2 would take as text or comment is counted as a tag too.
    std::size_t most_attributes = 0;
    // Distinct element, attribute, entity and processing-instruction names, at least as many
    // as libxml2's dictionary would receive.
    std::size_t distinct_names = 0;
    // Every '<' and '&', and every attribute: the tags, comments, references and attributes
    // that libxml2 would make nodes of or look up, at least.
    std::size_t tokens = 0;
};

// One linear pass over `html`, the text that libxml2 is to parse. Counting stops, with counts
// above the limits, as soon as a limit is passed.
MarkupCounts count_markup(std::string_view html);

// Throws site::Error when `html` passes a limit.
void check_markup_limits(std::string_view html);

} // namespace site
