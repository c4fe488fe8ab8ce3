#pragma once

#include "arguments.h"
#include "exit_status.h"
#include "site/client.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// kelmora-cli with the arguments after the program name and the site settings of the
// environment; returns the exit status.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The client that kelmora-cli reads the site with: unlike the window, it takes a status outside
// 200-299 for a failed read, so that an error page is never read as a page without messages, and
// it keeps its connections for the life of the process and requests the list pages side by side.
site::Client site_client(site::Settings settings);

// The listings of the three list pages. A page whose four lists differ in length is still
// paired by position, and named with the lengths in a warning on `err`.
int list_numbers(const site::Client &client, Format format, std::ostream &out, std::ostream &err);
// The messages of `number`'s page, each JSON message with its code by the built-in code words
// and `code_words`.
int list_messages(const site::Client &client, const std::string &number, Format format,
                  std::ostream &out, std::ostream &err,
                  const std::vector<std::string> &code_words = {});

} // namespace cli
