#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace site {

// Every failure of the site library: a request, a page that is no document, a bad setting.
// The message is one line, fit for a log.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

} // namespace site
