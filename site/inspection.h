#pragma once

#include "site/charset.h"
#include "site/http.h"
#include "site/pages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace site {

// One page as a health check reads it: what came back and what it holds, failures included.
struct PageInspection {
    std::string url;
    Trace trace;
    // Known once a response came, whether or not its status was refused.
    std::optional<DetectedCharset> charset;
    // The one-line error of a failed request or page; none when the page was read.
    std::optional<std::string> error;
    // The time that reading the page took after its transfer, once a body was read.
    std::optional<double> reading_seconds;
};

struct ListPageInspection : PageInspection {
    ListPage page; // empty unless the page was read
};

struct MessagePageInspection : PageInspection {
    // The entries of the contents and times queries, as pairing by position sees them.
    std::size_t contents = 0;
    std::size_t times = 0;
};

// The pages that a health check reads: the list pages in page order, and the message page of
// the first number of list page 0, when it lists one.
struct SiteInspection {
    std::vector<ListPageInspection> pages;
    std::optional<std::string> number;
    std::optional<MessagePageInspection> messages;
};

} // namespace site
