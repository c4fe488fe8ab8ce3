#pragma once

#include <string>

namespace site {

// Checks a file of certificate authorities to trust: a regular file that OpenSSL's PEM reader
// reads whole, with at least one certificate. Throws site::Error saying what is wrong. The file
// is read this once: what it holds becomes the process's store for requests that name it as
// their CA file.
void check_ca_file(const std::string &path);

} // namespace site
