#pragma once

#include <cstddef>
#include <string_view>

namespace site {

// libxml2 2.9's HTML parser spends time that grows faster than the page on two things. It checks
// each new attribute of a tag against all earlier ones, so a tag's cost grows with the square of
// its attributes (80,000 took 68 s). Its name dictionary stops growing at 4,608 slots, so every
// distinct element, attribute or entity name slows down the lookup of every later one (700,000
// took 17 s). A page is refused when a tag holds more attributes, or the page more distinct
// names, than far beyond what real pages hold: before the parse, or for names at the latest a few
// tags after libxml2's dictionary passes the limit. All else that libxml2 does on a page is linear
// in its size, and a page is read up to 8 MiB.
inline constexpr std::size_t max_attributes_per_tag = 256;
inline constexpr std::size_t max_distinct_names = 10'000;

struct MarkupCounts {
    // The most attributes that any start tag holds as libxml2 reads tags, duplicates included.
    // Where its reading depends on more than the text before (on the elements open), every '<'
    // from there on is counted as a tag, in every way that it can be read.
    std::size_t most_attributes = 0;
    // Distinct element, attribute, entity, instruction and doctype names: at least as many as
    // libxml2's dictionary would be given.
    std::size_t distinct_names = 0;
};

// One linear pass over `html`, the text that libxml2 is to parse, read as libxml2 2.9's HTML
// parser reads it. Counting stops, with counts above the limits, as soon as a limit is passed.
MarkupCounts count_markup(std::string_view html);

// The same pass, checking also that `html` is clean: well-formed UTF-8 holding no C0 control but
// tab, line feed and carriage return, no U+FFFE or U+FFFF and no "&#" but a numeric character
// reference to a character that XML may hold, the text that libxml2 may be given as it is.
// `clean` says whether it is; the counts are count_markup's when it is, and of no use otherwise.
MarkupCounts count_clean_markup(std::string_view html, bool &clean);

// Whether one quick pass proves `html` clean (as count_clean_markup checks it) and within the
// attribute limit, and its tags' values holding at most 10,000 entity references, from bounds on
// what its tags can hold: for most pages that are, in a few instructions a byte. Its names are not
// counted: the parse counts the names that libxml2 adds, as it goes, and stops at the limit
// (ParseGuard). False says nothing, and the page is then counted.
bool surely_clean_and_within_limits(std::string_view html);
// The same for other bounds: no tag of more than `attributes` attributes and at most
// `references` entity references in tags.
bool surely_clean_and_within(std::string_view html, std::size_t attributes, std::size_t references);

// Throws site::Error when `html` passes a limit. Most pages are proved within the attribute limit
// at once, their names left to the parse; the rest are counted.
void check_markup_limits(std::string_view html);
// Whether `html` is clean, as count_clean_markup checks it, in the same pass; throws site::Error
// when it is and is found to pass a limit, as check_markup_limits(html) finds it.
bool check_clean_markup_limits(std::string_view html);
// Throws site::Error when counts of count_markup pass a limit.
void check_markup_limits(const MarkupCounts &counts);

} // namespace site
