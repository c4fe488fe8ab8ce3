// The legacy encodings decoded with Windows' code pages (MultiByteToWideChar):
// there is no iconv for MinGW. Every byte sequence that does not decode becomes
// U+FFFD and decoding resumes at the next byte, as with iconv, so that both
// builds give the same text.

#include "legacy_decoder.h"

#include "error.h"

#include <windows.h>

#include <cstdint>

namespace site {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr UINT gb18030 = 54936;
constexpr UINT euc_jp = 20932;
constexpr UINT iso2022_jp = 50220;

// GB18030 where the system has it (Wine 8 does not), else its two-byte subset
// GBK.
UINT gb18030_page() {
  static const UINT page = IsValidCodePage(gb18030) ? gb18030 : 936;
  return page;
}

// The code page that decodes `charset` as the Encoding Standard does, or 0.
UINT wanted_page(Charset charset) {
  switch (charset) {
  case Charset::Ibm866:
    return 866;
  case Charset::Iso8859_2:
    return 28592;
  case Charset::Iso8859_3:
    return 28593;
  case Charset::Iso8859_4:
    return 28594;
  case Charset::Iso8859_5:
    return 28595;
  case Charset::Iso8859_6:
    return 28596;
  case Charset::Iso8859_7:
    return 28597;
  case Charset::Iso8859_8:
  case Charset::Iso8859_8I:
    return 28598;
  case Charset::Iso8859_13:
    return 28603;
  case Charset::Iso8859_15:
    return 28605;
  case Charset::Koi8R:
    return 20866;
  case Charset::Koi8U:
    return 21866;
  case Charset::Macintosh:
    return 10000;
  case Charset::Windows874:
    return 874;
  case Charset::Windows1250:
    return 1250;
  case Charset::Windows1251:
    return 1251;
  case Charset::Windows1252:
    return 1252;
  case Charset::Windows1253:
    return 1253;
  case Charset::Windows1254:
    return 1254;
  case Charset::Windows1255:
    return 1255;
  case Charset::Windows1256:
    return 1256;
  case Charset::Windows1257:
    return 1257;
  case Charset::Windows1258:
    return 1258;
  case Charset::XMacCyrillic:
    return 10007;
  case Charset::Gbk:
  case Charset::Gb18030:
    return gb18030_page();
  case Charset::Big5:
    return 950;
  case Charset::EucJp:
    return euc_jp;
  case Charset::Iso2022Jp:
    return iso2022_jp;
  case Charset::ShiftJis:
    return 932;
  case Charset::EucKr:
    return 949;
  // Windows has no code page for these three.
  case Charset::Iso8859_10:
  case Charset::Iso8859_14:
  case Charset::Iso8859_16:
  // to_utf8 decodes these itself.
  case Charset::Utf8:
  case Charset::Replacement:
  case Charset::Utf16Be:
  case Charset::Utf16Le:
  case Charset::XUserDefined:
    break;
  }
  return 0;
}

bool in(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length of the complete, well-formed character at the start of `text` in
// `page`, or 0.
std::size_t sequence_length(UINT page, std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  if (byte(0) < 0x80)
    return 1;
  // GBK and GB18030 by their structure: Windows maps the lone bytes 0x80 and
  // 0xFF to private characters, which iconv and browsers do not.
  if (page == gb18030 || page == 936) {
    if (!in(byte(0), 0x81, 0xFE) || text.size() < 2)
      return 0;
    if (in(byte(1), 0x40, 0x7E) || in(byte(1), 0x80, 0xFE))
      return 2;
    if (page == gb18030 && in(byte(1), 0x30, 0x39) && text.size() >= 4 &&
        in(byte(2), 0x81, 0xFE) && in(byte(3), 0x30, 0x39))
      return 4;
    return 0;
  }
  if (page == euc_jp) {
    const std::size_t length = byte(0) == 0x8F ? 3 : 2;
    if (!(byte(0) == 0x8E || byte(0) == 0x8F || in(byte(0), 0xA1, 0xFE)) ||
        text.size() < length)
      return 0;
    for (std::size_t i = 1; i < length; ++i)
      if (!in(byte(i), 0xA1, 0xFE))
        return 0;
    return length;
  }
  if (IsDBCSLeadByteEx(page, byte(0)))
    return text.size() >= 2 && byte(1) != 0 ? 2 : 0;
  return 1;
}

// Appends `bytes` converted from `page`; false, appending nothing, when any of
// them do not map.
bool append_converted(UINT page, std::string_view bytes, std::string &out) {
  // The ISO-2022 pages take no flags: they replace what does not decode
  // themselves.
  const DWORD flags = page == iso2022_jp ? 0 : MB_ERR_INVALID_CHARS;
  const int size = static_cast<int>(bytes.size());
  const int units =
      MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
  if (units <= 0)
    return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), units);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units,
                                         nullptr, 0, nullptr, nullptr);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data() + start,
                      length, nullptr, nullptr);
  return true;
}

} // namespace

std::string decode_legacy(Charset charset, std::string_view bytes) {
  const UINT page = wanted_page(charset);
  if (page == 0 || !IsValidCodePage(page))
    throw Error("cannot decode the charset " +
                std::string(charset_name(charset)));
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (page == iso2022_jp) {
    if (!bytes.empty() && !append_converted(page, bytes, out))
      throw Error("cannot decode the charset " +
                  std::string(charset_name(charset)));
    return out;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A run of well-formed characters goes in one call.
    std::size_t end = at;
    while (end < bytes.size()) {
      const std::size_t length = sequence_length(page, bytes.substr(end));
      if (length == 0)
        break;
      end += length;
    }
    if (end == at) {
      out.append(replacement);
      ++at;
      continue;
    }
    if (append_converted(page, bytes.substr(at, end - at), out)) {
      at = end;
      continue;
    }
    // Something in the run has no mapping: one character at a time up to its
    // end.
    while (at < end) {
      const std::size_t length = sequence_length(page, bytes.substr(at));
      if (length > 0 && append_converted(page, bytes.substr(at, length), out)) {
        at += length;
      } else {
        out.append(replacement);
        ++at;
      }
    }
  }
  return out;
}

} // namespace site
