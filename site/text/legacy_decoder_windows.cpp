// The legacy encodings decoded with Windows' code pages (MultiByteToWideChar):
// there is no iconv for MinGW. Every byte sequence that does not decode becomes
// U+FFFD and decoding resumes at the next byte, as with iconv, so that both
// builds give the same text.

#include "site/text/legacy_decoder.h"

#include "site/base/error.h"
#include "site/text/charset.h"
#include "site/text/utf8.h"

#include <windows.h>

#include <array>
#include <cstdint>

namespace site {
namespace {

constexpr UINT gb18030 = 54936;
constexpr UINT euc_jp = 20932;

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
    case Charset::ShiftJis:
        return 932;
    case Charset::EucKr:
        return 949;
    // decode_single_byte and decode_iso2022jp decode these four, to_utf8 the five after them.
    case Charset::Iso8859_10:
    case Charset::Iso8859_14:
    case Charset::Iso8859_16:
    case Charset::Iso2022Jp:
    case Charset::Utf8:
    case Charset::Replacement:
    case Charset::Utf16Be:
    case Charset::Utf16Le:
    case Charset::XUserDefined:
        break;
    }
    return 0;
}

// Windows has no code page for three of the ISO-8859 encodings; their upper halves, from the
// standard's tables (below 0xA0 each byte is its own code point).
// ISO-8859-10, bytes 0xA0 to 0xFF.
constexpr std::array<std::uint16_t, 96> latin6{{
    0x00A0, 0x0104, 0x0112, 0x0122, 0x012A, 0x0128, 0x0136, 0x00A7, 0x013B, 0x0110, 0x0160, 0x0166,
    0x017D, 0x00AD, 0x016A, 0x014A, 0x00B0, 0x0105, 0x0113, 0x0123, 0x012B, 0x0129, 0x0137, 0x00B7,
    0x013C, 0x0111, 0x0161, 0x0167, 0x017E, 0x2015, 0x016B, 0x014B, 0x0100, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x012E, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x0116, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x0145, 0x014C, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x0168, 0x00D8, 0x0172, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x0101, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x012F,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x0117, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x0146, 0x014D, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x0169, 0x00F8, 0x0173, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x0138,
}};

// ISO-8859-14, bytes 0xA0 to 0xFF.
constexpr std::array<std::uint16_t, 96> latin8{{
    0x00A0, 0x1E02, 0x1E03, 0x00A3, 0x010A, 0x010B, 0x1E0A, 0x00A7, 0x1E80, 0x00A9, 0x1E82, 0x1E0B,
    0x1EF2, 0x00AD, 0x00AE, 0x0178, 0x1E1E, 0x1E1F, 0x0120, 0x0121, 0x1E40, 0x1E41, 0x00B6, 0x1E56,
    0x1E81, 0x1E57, 0x1E83, 0x1E60, 0x1EF3, 0x1E84, 0x1E85, 0x1E61, 0x00C0, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0174, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x1E6A, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x0176, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0175, 0x00F1, 0x00F2, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x1E6B, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x0177, 0x00FF,
}};

// ISO-8859-16, bytes 0xA0 to 0xFF.
constexpr std::array<std::uint16_t, 96> latin10{{
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
}};

const std::array<std::uint16_t, 96> *upper_half(Charset charset) {
    switch (charset) {
    case Charset::Iso8859_10:
        return &latin6;
    case Charset::Iso8859_14:
        return &latin8;
    case Charset::Iso8859_16:
        return &latin10;
    default:
        return nullptr;
    }
}

std::string decode_single_byte(const std::array<std::uint16_t, 96> &upper, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        utf8::append(out, byte < 0xA0 ? byte : upper[byte - 0xA0]);
    }
    return out;
}

bool in(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// The length of the complete, well-formed character at the start of `text` in
// `page`, or 0.
std::size_t sequence_length(UINT page, std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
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
    const DWORD flags = MB_ERR_INVALID_CHARS;
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
    if (units <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), units);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data() + start, length, nullptr,
                        nullptr);
    return true;
}

// ISO-2022-JP by its escape sequences, not every system having code page 50220 (Wine lacks it):
// ASCII, JIS X 0201 Roman and katakana by table, JIS X 0208 through its EUC-JP form.
std::string decode_iso2022jp(std::string_view bytes) {
    enum class Mode { Ascii, Roman, Katakana, Jis0208 } mode = Mode::Ascii;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B) {
            const std::string_view escape = bytes.substr(at + 1, 2);
            if (escape == "(B")
                mode = Mode::Ascii;
            else if (escape == "(J")
                mode = Mode::Roman;
            else if (escape == "(I")
                mode = Mode::Katakana;
            else if (escape == "$@" || escape == "$B")
                mode = Mode::Jis0208;
            else {
                out.append(utf8::replacement);
                ++at;
                continue;
            }
            at += 3;
            continue;
        }
        if (byte >= 0x80 || byte == 0x0E || byte == 0x0F) {
            out.append(utf8::replacement);
        } else if (byte < 0x21 || mode == Mode::Ascii) {
            out += static_cast<char>(byte);
        } else if (mode == Mode::Roman) {
            utf8::append(out, byte == 0x5C ? 0xA5 : byte == 0x7E ? 0x203E : byte);
        } else if (mode == Mode::Katakana) {
            if (byte <= 0x5F)
                utf8::append(out, 0xFF61 + byte - 0x21);
            else
                out.append(utf8::replacement);
        } else {
            const auto next = at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0;
            const char euc[2] = {static_cast<char>(byte | 0x80), static_cast<char>(next | 0x80)};
            if (in(next, 0x21, 0x7E) && append_converted(euc_jp, std::string_view(euc, 2), out)) {
                at += 2;
                continue;
            }
            out.append(utf8::replacement);
        }
        ++at;
    }
    return out;
}

} // namespace

std::string decode_legacy(Charset charset, std::string_view bytes) {
    if (const auto *upper = upper_half(charset))
        return decode_single_byte(*upper, bytes);
    if (charset == Charset::Iso2022Jp)
        return decode_iso2022jp(bytes);
    const UINT page = wanted_page(charset);
    if (page == 0 || !IsValidCodePage(page))
        throw Error("cannot decode the charset " + std::string(charset_name(charset)));
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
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
            out.append(utf8::replacement);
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
                out.append(utf8::replacement);
                ++at;
            }
        }
    }
    return out;
}

} // namespace site
