#pragma once

#include "site/text/encodings.h"

#include <string>
#include <string_view>

namespace site {

// The system's decoder for the legacy encodings, the single- and multi-byte ones from IBM866 to
// EUC-KR (to_utf8 decodes UTF-8, UTF-16, replacement and x-user-defined itself): iconv(3) on
// POSIX systems. `bytes` decoded into UTF-8, each byte sequence that does not decode replaced
// by U+FFFD. Throws site::Error when the system cannot decode `charset`.
std::string decode_legacy(Charset charset, std::string_view bytes);

} // namespace site
