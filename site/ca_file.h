#pragma once

#include <string>

namespace site {

// Checks a file of certificate authorities to trust, as libcurl would load it at each request:
// a regular file that OpenSSL's PEM reader reads whole, with at least one certificate. Throws
// site::Error saying what is wrong.
void check_ca_file(const std::string &path);

} // namespace site
