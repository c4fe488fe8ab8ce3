#pragma once

// UTF-8, the program's text, to and from UTF-16, the text of Windows' wide functions. Windows only.

#include <string>
#include <string_view>

namespace site {

// Each unpaired surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// Each byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

} // namespace site
