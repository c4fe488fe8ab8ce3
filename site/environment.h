#pragma once

#include <optional>
#include <string>

namespace site {

// The environment variable `name` as UTF-8, or nothing when it is not set. Windows keeps the
// environment in UTF-16 and getenv hands it over in the ANSI code page, which cannot hold every
// character (a "C:\Users\张伟" in an English locale comes back as "C:\Users\??"), so it is read
// wide there.
std::optional<std::string> environment_variable(const char *name);

} // namespace site
