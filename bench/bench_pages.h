#pragma once

// Pages for the benchmarks, in the markup of the sample site's pages, of any size.

#include <cstddef>
#include <string>

namespace benchpages {

// A list page holding `count` listings, numbered from `first` on so that pages differ.
std::string list_page_html(int count, int first = 0);

// A list page of at least `bytes` bytes, with as many listings as that takes; `count` is set to
// their number.
std::string list_page_of_size(std::size_t bytes, int &count);

// A message page of at least `bytes` bytes in GBK, with its charset in a meta tag, its rows
// cycling through Chinese and English SMS texts.
std::string gbk_message_page(std::size_t bytes);

} // namespace benchpages
