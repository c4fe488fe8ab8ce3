/*
 * Decodes legacy text by handing it to iconv(3) in a loop. The charset is turned into an iconv
 * name, a converter to UTF-8 is opened for it, and each round converts into a fixed buffer that is
 * appended to the result. One converter serves the whole text, because it carries the shift state
 * of encodings such as ISO-2022-JP from call to call.
 */
#include "site/text/legacy_decoder.h"

#include "site/base/error.h"
#include "site/text/charset.h"
#include "site/text/utf8.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace site {
namespace {

// The name that glibc's iconv knows each encoding by, where it decodes what the Encoding
// Standard says: GBK pages are decoded as gb18030, Big5 as Big5-HKSCS, Shift_JIS as windows-31J
// and EUC-KR as windows-949.
const char *iconv_name(Charset charset) {
    switch (charset) {
    case Charset::Ibm866:
        return "IBM866";
    case Charset::Iso8859_2:
        return "ISO-8859-2";
    case Charset::Iso8859_3:
        return "ISO-8859-3";
    case Charset::Iso8859_4:
        return "ISO-8859-4";
    case Charset::Iso8859_5:
        return "ISO-8859-5";
    case Charset::Iso8859_6:
        return "ISO-8859-6";
    case Charset::Iso8859_7:
        return "ISO-8859-7";
    // These two differ in the direction the text is laid out, not in what the bytes mean.
    case Charset::Iso8859_8:
    case Charset::Iso8859_8I:
        return "ISO-8859-8";
    case Charset::Iso8859_10:
        return "ISO-8859-10";
    case Charset::Iso8859_13:
        return "ISO-8859-13";
    case Charset::Iso8859_14:
        return "ISO-8859-14";
    case Charset::Iso8859_15:
        return "ISO-8859-15";
    case Charset::Iso8859_16:
        return "ISO-8859-16";
    case Charset::Koi8R:
        return "KOI8-R";
    case Charset::Koi8U:
        return "KOI8-U";
    case Charset::Macintosh:
        return "MACINTOSH";
    case Charset::Windows874:
        return "WINDOWS-874";
    case Charset::Windows1250:
        return "WINDOWS-1250";
    case Charset::Windows1251:
        return "WINDOWS-1251";
    case Charset::Windows1252:
        return "WINDOWS-1252";
    case Charset::Windows1253:
        return "WINDOWS-1253";
    case Charset::Windows1254:
        return "WINDOWS-1254";
    case Charset::Windows1255:
        return "WINDOWS-1255";
    case Charset::Windows1256:
        return "WINDOWS-1256";
    case Charset::Windows1257:
        return "WINDOWS-1257";
    case Charset::Windows1258:
        return "WINDOWS-1258";
    case Charset::XMacCyrillic:
        return "MAC-CYRILLIC";
    case Charset::Gbk:
    case Charset::Gb18030:
        return "GB18030";
    case Charset::Big5:
        return "BIG5-HKSCS";
    case Charset::EucJp:
        return "EUC-JP";
    case Charset::Iso2022Jp:
        return "ISO-2022-JP";
    case Charset::ShiftJis:
        return "CP932";
    case Charset::EucKr:
        return "CP949";
    case Charset::Utf8:
    case Charset::Replacement:
    case Charset::Utf16Be:
    case Charset::Utf16Le:
    case Charset::XUserDefined:
        break;
    }
    // The null makes decode_legacy throw without asking iconv.
    return nullptr;
}

// Must not be given iconv_open's failure value: that is -1, not null, so unique_ptr would pass it
// to iconv_close.
struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t> *converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

Error cannot_decode(Charset charset) {
    return Error("cannot decode the charset " + std::string(charset_name(charset)));
}

} // namespace

std::string decode_legacy(Charset charset, std::string_view bytes) {
    const char *name = iconv_name(charset);
    const iconv_t opened = name ? iconv_open("UTF-8", name) : reinterpret_cast<iconv_t>(-1);
    if (opened == reinterpret_cast<iconv_t>(-1))
        throw cannot_decode(charset);
    // Takes ownership only after the check above, and closes the converter on a throw from the
    // loop too.
    const Converter converter(opened);

    std::string result;
    // Only a first guess: windows-1251 Cyrillic takes two bytes a letter in UTF-8, and the string
    // then grows.
    result.reserve(bytes.size() + bytes.size() / 2);
    char *in = const_cast<char *>(bytes.data()); // iconv does not write to its input
    std::size_t in_left = bytes.size();
    char buffer[16 * 1024];
    while (true) {
        char *out = buffer;
        std::size_t out_left = sizeof buffer;
        // iconv moves `in` and `out` and lowers both counts, so the next round resumes where this
        // one stopped. Null input asks for what the converter still holds back.
        const std::size_t converted =
            in_left > 0 ? iconv(converter.get(), &in, &in_left, &out, &out_left)
                        : iconv(converter.get(), nullptr, nullptr, &out, &out_left);
        // Saved at once, since the append below may allocate and change errno.
        const int error = errno;
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (converted != static_cast<std::size_t>(-1)) {
            if (in_left == 0 && out == buffer)
                break;
            continue;
        }
        // The buffer is full, which is no failure: 40,000 ASCII bytes take rounds of 16,384,
        // 16,384 and 7,232.
        if (error == E2BIG)
            continue;
        // EILSEQ is an invalid sequence and EINVAL one cut off by the end of the input; any other
        // error gives up the whole text.
        if (error != EILSEQ && error != EINVAL)
            throw cannot_decode(charset);
        // Skipping one byte, not the whole sequence, lets the bytes after it decode on their own:
        // in GBK, "a", 0xFF, "b" gives "a", U+FFFD, "b".
        result.append(utf8::replacement); // for the byte that does not decode
        ++in;
        --in_left;
    }
    return result;
}

} // namespace site
