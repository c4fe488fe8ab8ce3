#pragma once

#include "arguments.h"
#include "site/client.h"

#include <iosfwd>

namespace cli {

// Reads list pages 0 to 2 and the message page of the first number that page 0 lists, as the
// other commands read them, and writes for each page what came back and what it holds, the
// certificate that the site presented and the verdict: ok (exit status 0); layout (4): a list
// page lists no number or its lists differ in length, or the message page holds no message
// table; failed (3): a request or a page failed, whereupon the later pages are still read. The
// message page is judged by the messages that `messages` reads from it. Each failure's error
// also goes to `err`.
int check_site(const site::Client &client, Format format, std::ostream &out, std::ostream &err);

} // namespace cli
