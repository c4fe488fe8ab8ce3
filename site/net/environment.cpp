#include "site/net/environment.h"

#include "site/text/escape.h"

#ifdef _WIN32
#include "site/text/wide_text.h"

#include <windows.h>
#else
#include <cstdlib>
#endif

namespace site {

#ifdef _WIN32

std::optional<std::string> environment_variable(const char *name) {
    const std::wstring wide_name = wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
        if (size == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        // Too small: `size` is the length that the value needs, its terminator included.
        if (size >= value.size()) {
            value.resize(size);
            continue;
        }
        value.resize(size);
        return utf8_from_wide(value);
    }
}

#else

std::optional<std::string> environment_variable(const char *name) {
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

#endif

std::string quoted_setting(std::string_view value) {
    std::string out = "\"";
    // Each run without a backslash is escaped as a log line needs; a backslash is kept as it is.
    for (std::size_t start = 0;;) {
        const std::size_t backslash = value.find('\\', start);
        out += escaped(value.substr(start, backslash - start));
        if (backslash == std::string_view::npos)
            break;
        out += '\\';
        start = backslash + 1;
    }
    return out + '"';
}

} // namespace site
