#pragma once

#include <cstddef>
#include <string_view>

namespace site {

// libxml2 2.9's HTML parser checks each new attribute of a tag against all earlier ones, so a
// tag's cost grows with the square of its attributes (80,000 took 68 s). Its name dictionary
// stops growing at 4,608 slots, so distinct element, attribute and entity names slow down every
// later lookup (700,000 took 17 s). And even in linear time it spends up to 4 µs and 250 bytes
// on a tag, attribute or reference: 8 MiB of "<p>" took 10 s and 600 MB. A page is refused
// before parsing when a tag holds more attributes, or the page more of the three, than far
// beyond what real pages hold: a list page of the most listings that Kelmora reads holds about
// 40,000. Distinct names cannot outnumber them, which bounds the dictionary's slowdown too.
inline constexpr std::size_t max_attributes_per_tag = 256;
inline constexpr std::size_t max_tokens = 200'000;

struct MarkupCounts {
    // The most attributes that any start tag holds as libxml2 reads tags, duplicates included.
    // Where its reading depends on more than the text before (on the elements open), every '<'
    // from there on is counted as a tag, in every way that it can be read.
    std::size_t most_attributes = 0;
    // The tags, comments, references and attributes that libxml2 would make nodes of or look
    // up, at least; the text of a script, style, comment or instruction is none.
    std::size_t tokens = 0;
};

// One linear pass over `html`, the text that libxml2 is to parse, read as libxml2 2.9's HTML
// parser reads it. Counting stops, with counts above the limits, as soon as a limit is passed.
MarkupCounts count_markup(std::string_view html);

// Throws site::Error when `html` passes a limit.
void check_markup_limits(std::string_view html);

} // namespace site
