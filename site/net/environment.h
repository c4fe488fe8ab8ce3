#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace site {

// The environment variable `name` as UTF-8, or nothing when it is not set. Windows keeps the
// environment in UTF-16 and getenv hands it over in the ANSI code page, which cannot hold every
// character (a "C:\Users\张伟" in an English locale comes back as "C:\Users\??"), so it is read
// wide there.
std::optional<std::string> environment_variable(const char *name);

// A setting's value in double quotes for an error message, as its user typed it: backslashes and
// quotes stay as they are, so that a Windows path reads as it was written, and only what would
// break the line or steer a terminal is escaped (\n, \r, \t, \x1B, \u202E, as site::escaped).
std::string quoted_setting(std::string_view value);

} // namespace site
