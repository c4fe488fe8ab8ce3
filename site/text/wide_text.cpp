/*
 * Converts whole strings between UTF-8 and UTF-16 by calling the Windows converter twice: first
 * with no output buffer, to learn the size, then to fill a string of exactly that size.
 */
#include "site/text/wide_text.h"

#include "site/base/error.h"

#include <windows.h>

#include <climits>

namespace site {
namespace {

int length(std::size_t size) {
    if (size > INT_MAX)
        throw Error("text too long for Windows");
    return static_cast<int>(size);
}

} // namespace

std::string utf8_from_wide(std::wstring_view text) {
    // Windows' converters fail on a length of 0, so empty text is answered without them.
    if (text.empty())
        return {};
    const int units = length(text.size());
    // The length is passed explicitly, so the size counts no terminating null.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty())
        return {};
    const int bytes = length(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), size);
    return result;
}

} // namespace site
