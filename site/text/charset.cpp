/*
 * Finds out which encoding a page is in and turns its bytes into UTF-8. Detection asks the byte
 * order mark first, then the Content-Type's charset parameter, then a meta tag near the page's
 * start, and settles on UTF-8 when none of them answers. Names found in the header or a meta tag
 * pass through one label table, which yields a Charset. Conversion is a separate step that takes
 * the Charset: UTF-16, x-user-defined and the replacement encoding are handled here, while UTF-8
 * repair and the other encodings are left to helpers.
 */
#include "site/text/charset.h"

#include "site/base/error.h"
#include "site/text/ascii.h"
#include "site/text/legacy_decoder.h"
#include "site/text/utf8.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace site {
namespace {

// Indexed by the numeric value of Charset, so the order here must match the enum's. A name added
// or moved in one place alone would shift the names of all that follow.
constexpr std::array<std::string_view, charset_count> names{
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined",
};

// Several labels may lead to one charset, and a label need not match the charset's name: "latin1"
// and "ascii" both give windows-1252.
struct Label {
    std::string_view label;
    Charset charset;
};

// The Encoding Standard's labels, in its order.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", Charset::Utf8},
    {"unicode11utf8", Charset::Utf8},
    {"unicode20utf8", Charset::Utf8},
    {"utf-8", Charset::Utf8},
    {"utf8", Charset::Utf8},
    {"x-unicode20utf8", Charset::Utf8},
    {"866", Charset::Ibm866},
    {"cp866", Charset::Ibm866},
    {"csibm866", Charset::Ibm866},
    {"ibm866", Charset::Ibm866},
    {"csisolatin2", Charset::Iso8859_2},
    {"iso-8859-2", Charset::Iso8859_2},
    {"iso-ir-101", Charset::Iso8859_2},
    {"iso8859-2", Charset::Iso8859_2},
    {"iso88592", Charset::Iso8859_2},
    {"iso_8859-2", Charset::Iso8859_2},
    {"iso_8859-2:1987", Charset::Iso8859_2},
    {"l2", Charset::Iso8859_2},
    {"latin2", Charset::Iso8859_2},
    {"csisolatin3", Charset::Iso8859_3},
    {"iso-8859-3", Charset::Iso8859_3},
    {"iso-ir-109", Charset::Iso8859_3},
    {"iso8859-3", Charset::Iso8859_3},
    {"iso88593", Charset::Iso8859_3},
    {"iso_8859-3", Charset::Iso8859_3},
    {"iso_8859-3:1988", Charset::Iso8859_3},
    {"l3", Charset::Iso8859_3},
    {"latin3", Charset::Iso8859_3},
    {"csisolatin4", Charset::Iso8859_4},
    {"iso-8859-4", Charset::Iso8859_4},
    {"iso-ir-110", Charset::Iso8859_4},
    {"iso8859-4", Charset::Iso8859_4},
    {"iso88594", Charset::Iso8859_4},
    {"iso_8859-4", Charset::Iso8859_4},
    {"iso_8859-4:1988", Charset::Iso8859_4},
    {"l4", Charset::Iso8859_4},
    {"latin4", Charset::Iso8859_4},
    {"csisolatincyrillic", Charset::Iso8859_5},
    {"cyrillic", Charset::Iso8859_5},
    {"iso-8859-5", Charset::Iso8859_5},
    {"iso-ir-144", Charset::Iso8859_5},
    {"iso8859-5", Charset::Iso8859_5},
    {"iso88595", Charset::Iso8859_5},
    {"iso_8859-5", Charset::Iso8859_5},
    {"iso_8859-5:1988", Charset::Iso8859_5},
    {"arabic", Charset::Iso8859_6},
    {"asmo-708", Charset::Iso8859_6},
    {"csiso88596e", Charset::Iso8859_6},
    {"csiso88596i", Charset::Iso8859_6},
    {"csisolatinarabic", Charset::Iso8859_6},
    {"ecma-114", Charset::Iso8859_6},
    {"iso-8859-6", Charset::Iso8859_6},
    {"iso-8859-6-e", Charset::Iso8859_6},
    {"iso-8859-6-i", Charset::Iso8859_6},
    {"iso-ir-127", Charset::Iso8859_6},
    {"iso8859-6", Charset::Iso8859_6},
    {"iso88596", Charset::Iso8859_6},
    {"iso_8859-6", Charset::Iso8859_6},
    {"iso_8859-6:1987", Charset::Iso8859_6},
    {"csisolatingreek", Charset::Iso8859_7},
    {"ecma-118", Charset::Iso8859_7},
    {"elot_928", Charset::Iso8859_7},
    {"greek", Charset::Iso8859_7},
    {"greek8", Charset::Iso8859_7},
    {"iso-8859-7", Charset::Iso8859_7},
    {"iso-ir-126", Charset::Iso8859_7},
    {"iso8859-7", Charset::Iso8859_7},
    {"iso88597", Charset::Iso8859_7},
    {"iso_8859-7", Charset::Iso8859_7},
    {"iso_8859-7:1987", Charset::Iso8859_7},
    {"sun_eu_greek", Charset::Iso8859_7},
    {"csiso88598e", Charset::Iso8859_8},
    {"csisolatinhebrew", Charset::Iso8859_8},
    {"hebrew", Charset::Iso8859_8},
    {"iso-8859-8", Charset::Iso8859_8},
    {"iso-8859-8-e", Charset::Iso8859_8},
    {"iso-ir-138", Charset::Iso8859_8},
    {"iso8859-8", Charset::Iso8859_8},
    {"iso88598", Charset::Iso8859_8},
    {"iso_8859-8", Charset::Iso8859_8},
    {"iso_8859-8:1988", Charset::Iso8859_8},
    {"visual", Charset::Iso8859_8},
    {"csiso88598i", Charset::Iso8859_8I},
    {"iso-8859-8-i", Charset::Iso8859_8I},
    {"logical", Charset::Iso8859_8I},
    {"csisolatin6", Charset::Iso8859_10},
    {"iso-8859-10", Charset::Iso8859_10},
    {"iso-ir-157", Charset::Iso8859_10},
    {"iso8859-10", Charset::Iso8859_10},
    {"iso885910", Charset::Iso8859_10},
    {"l6", Charset::Iso8859_10},
    {"latin6", Charset::Iso8859_10},
    {"iso-8859-13", Charset::Iso8859_13},
    {"iso8859-13", Charset::Iso8859_13},
    {"iso885913", Charset::Iso8859_13},
    {"iso-8859-14", Charset::Iso8859_14},
    {"iso8859-14", Charset::Iso8859_14},
    {"iso885914", Charset::Iso8859_14},
    {"csisolatin9", Charset::Iso8859_15},
    {"iso-8859-15", Charset::Iso8859_15},
    {"iso8859-15", Charset::Iso8859_15},
    {"iso885915", Charset::Iso8859_15},
    {"iso_8859-15", Charset::Iso8859_15},
    {"l9", Charset::Iso8859_15},
    {"iso-8859-16", Charset::Iso8859_16},
    {"cskoi8r", Charset::Koi8R},
    {"koi", Charset::Koi8R},
    {"koi8", Charset::Koi8R},
    {"koi8-r", Charset::Koi8R},
    {"koi8_r", Charset::Koi8R},
    {"koi8-ru", Charset::Koi8U},
    {"koi8-u", Charset::Koi8U},
    {"csmacintosh", Charset::Macintosh},
    {"mac", Charset::Macintosh},
    {"macintosh", Charset::Macintosh},
    {"x-mac-roman", Charset::Macintosh},
    {"dos-874", Charset::Windows874},
    {"iso-8859-11", Charset::Windows874},
    {"iso8859-11", Charset::Windows874},
    {"iso885911", Charset::Windows874},
    {"tis-620", Charset::Windows874},
    {"windows-874", Charset::Windows874},
    {"cp1250", Charset::Windows1250},
    {"windows-1250", Charset::Windows1250},
    {"x-cp1250", Charset::Windows1250},
    {"cp1251", Charset::Windows1251},
    {"windows-1251", Charset::Windows1251},
    {"x-cp1251", Charset::Windows1251},
    {"ansi_x3.4-1968", Charset::Windows1252},
    {"ascii", Charset::Windows1252},
    {"cp1252", Charset::Windows1252},
    {"cp819", Charset::Windows1252},
    {"csisolatin1", Charset::Windows1252},
    {"ibm819", Charset::Windows1252},
    {"iso-8859-1", Charset::Windows1252},
    {"iso-ir-100", Charset::Windows1252},
    {"iso8859-1", Charset::Windows1252},
    {"iso88591", Charset::Windows1252},
    {"iso_8859-1", Charset::Windows1252},
    {"iso_8859-1:1987", Charset::Windows1252},
    {"l1", Charset::Windows1252},
    {"latin1", Charset::Windows1252},
    {"us-ascii", Charset::Windows1252},
    {"windows-1252", Charset::Windows1252},
    {"x-cp1252", Charset::Windows1252},
    {"cp1253", Charset::Windows1253},
    {"windows-1253", Charset::Windows1253},
    {"x-cp1253", Charset::Windows1253},
    {"cp1254", Charset::Windows1254},
    {"csisolatin5", Charset::Windows1254},
    {"iso-8859-9", Charset::Windows1254},
    {"iso-ir-148", Charset::Windows1254},
    {"iso8859-9", Charset::Windows1254},
    {"iso88599", Charset::Windows1254},
    {"iso_8859-9", Charset::Windows1254},
    {"iso_8859-9:1989", Charset::Windows1254},
    {"l5", Charset::Windows1254},
    {"latin5", Charset::Windows1254},
    {"windows-1254", Charset::Windows1254},
    {"x-cp1254", Charset::Windows1254},
    {"cp1255", Charset::Windows1255},
    {"windows-1255", Charset::Windows1255},
    {"x-cp1255", Charset::Windows1255},
    {"cp1256", Charset::Windows1256},
    {"windows-1256", Charset::Windows1256},
    {"x-cp1256", Charset::Windows1256},
    {"cp1257", Charset::Windows1257},
    {"windows-1257", Charset::Windows1257},
    {"x-cp1257", Charset::Windows1257},
    {"cp1258", Charset::Windows1258},
    {"windows-1258", Charset::Windows1258},
    {"x-cp1258", Charset::Windows1258},
    {"x-mac-cyrillic", Charset::XMacCyrillic},
    {"x-mac-ukrainian", Charset::XMacCyrillic},
    {"chinese", Charset::Gbk},
    {"csgb2312", Charset::Gbk},
    {"csiso58gb231280", Charset::Gbk},
    {"gb2312", Charset::Gbk},
    {"gb_2312", Charset::Gbk},
    {"gb_2312-80", Charset::Gbk},
    {"gbk", Charset::Gbk},
    {"iso-ir-58", Charset::Gbk},
    {"x-gbk", Charset::Gbk},
    {"gb18030", Charset::Gb18030},
    {"big5", Charset::Big5},
    {"big5-hkscs", Charset::Big5},
    {"cn-big5", Charset::Big5},
    {"csbig5", Charset::Big5},
    {"x-x-big5", Charset::Big5},
    {"cseucpkdfmtjapanese", Charset::EucJp},
    {"euc-jp", Charset::EucJp},
    {"x-euc-jp", Charset::EucJp},
    {"csiso2022jp", Charset::Iso2022Jp},
    {"iso-2022-jp", Charset::Iso2022Jp},
    {"csshiftjis", Charset::ShiftJis},
    {"ms932", Charset::ShiftJis},
    {"ms_kanji", Charset::ShiftJis},
    {"shift-jis", Charset::ShiftJis},
    {"shift_jis", Charset::ShiftJis},
    {"sjis", Charset::ShiftJis},
    {"windows-31j", Charset::ShiftJis},
    {"x-sjis", Charset::ShiftJis},
    {"cseuckr", Charset::EucKr},
    {"csksc56011987", Charset::EucKr},
    {"euc-kr", Charset::EucKr},
    {"iso-ir-149", Charset::EucKr},
    {"korean", Charset::EucKr},
    {"ks_c_5601-1987", Charset::EucKr},
    {"ks_c_5601-1989", Charset::EucKr},
    {"ksc5601", Charset::EucKr},
    {"ksc_5601", Charset::EucKr},
    {"windows-949", Charset::EucKr},
    {"csiso2022kr", Charset::Replacement},
    {"hz-gb-2312", Charset::Replacement},
    {"iso-2022-cn", Charset::Replacement},
    {"iso-2022-cn-ext", Charset::Replacement},
    {"iso-2022-kr", Charset::Replacement},
    {"replacement", Charset::Replacement},
    {"unicodefffe", Charset::Utf16Be},
    {"utf-16be", Charset::Utf16Be},
    {"csunicode", Charset::Utf16Le},
    {"iso-10646-ucs-2", Charset::Utf16Le},
    {"ucs-2", Charset::Utf16Le},
    {"unicode", Charset::Utf16Le},
    {"unicodefeff", Charset::Utf16Le},
    {"utf-16", Charset::Utf16Le},
    {"utf-16le", Charset::Utf16Le},
    {"x-user-defined", Charset::XUserDefined},
};

// A byte order mark and the charset it proves.
struct Bom {
    std::string_view bytes;
    Charset charset;
};

// No mark is the beginning of another, so the order of the search does not matter. None holds a
// zero byte, which would cut the string_view short.
constexpr std::array<Bom, 3> boms{{
    {"\xEF\xBB\xBF", Charset::Utf8},
    {"\xFE\xFF", Charset::Utf16Be},
    {"\xFF\xFE", Charset::Utf16Le},
}};

// substr shortens itself at the end of the body, so an empty body or one shorter than a mark
// compares unequal and reads nothing out of range.
std::optional<Charset> bom_charset(std::string_view body) {
    for (const Bom &bom : boms)
        if (body.substr(0, bom.bytes.size()) == bom.bytes)
            return bom.charset;
    return std::nullopt;
}

// The charset parameter of a MIME type, unquoted; none when it has none.
std::optional<std::string_view> charset_parameter(std::string_view content_type) {
    // Starting at the first ';' leaves out the type itself. `text/html; Charset="utf-8"` gives
    // utf-8.
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        // For the last parameter `next` is npos, the length becomes huge, and substr cuts it at
        // the end of the text.
        const std::size_t next = content_type.find(';', at + 1);
        const std::string_view parameter = content_type.substr(at + 1, next - (at + 1));
        // Moves on before the tests below, so that `continue` goes to the next parameter and not
        // round the same one forever.
        at = next;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !ascii::equals_ignoring_case(ascii::trim_spaces(parameter.substr(0, equals)),
                                         "charset"))
            continue;
        // The first charset parameter decides, even when its value is empty; later ones are not
        // looked at.
        std::string_view value = ascii::trim_spaces(parameter.substr(equals + 1));
        if (!value.empty() && value.front() == '"') {
            value.remove_prefix(1);
            // Without a closing quote, find gives npos and the rest of the parameter is taken.
            value = value.substr(0, value.find('"'));
        }
        return value;
    }
    return std::nullopt;
}

// The HTML standard's prescan of the first bytes of a page for a meta tag naming its charset.
class Prescan {
public:
    // Keeps a view only, so the bytes must outlive the object.
    explicit Prescan(std::string_view bytes) : bytes_(bytes) {}

    // Walks the markup from `at_`, which only moves forward. Comments and other tags are stepped
    // over whole, so that a meta tag written inside one of them is not taken for a real one. The
    // first meta tag that yields a charset ends the scan.
    std::optional<Charset> run() {
        while (at_ < bytes_.size()) {
            if (starts_with("<!--")) {
                // The comment's end may share the dashes of its start: "<!-->" is a comment.
                const std::size_t end = bytes_.find("-->", at_ + 2);
                if (end == std::string_view::npos)
                    return std::nullopt;
                // For "<!-->" at 0 the search starts at 2, finds the end there and goes on at 5.
                at_ = end + 3;
            } else if (starts_with_ignoring_case("<meta") && at_ + 5 < bytes_.size() &&
                       (ascii::is_space(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
                // Stops on the space or slash after the name, which attribute() skips. The test
                // for that character keeps "<metadata" out of this branch; it is read as any other
                // tag.
                at_ += 5;
                // A meta tag that names no usable charset does not end the scan, which goes on
                // from where its attributes stopped.
                if (const std::optional<Charset> charset = meta())
                    return charset;
            } else if (starts_with("<") &&
                       (ascii::is_alpha(byte(1)) || (byte(1) == '/' && ascii::is_alpha(byte(2))))) {
                while (at_ < bytes_.size() && !ascii::is_space(bytes_[at_]) && bytes_[at_] != '>')
                    ++at_;
                // Reads the attributes only to pass them. In <a title="<meta charset=big5>"> the
                // quoted text is consumed as a value and cannot be mistaken for a tag. The closing
                // '>' is left for the last branch to step over.
                while (attribute()) {
                }
            } else if (starts_with("<!") || starts_with("</") || starts_with("<?")) {
                // Declarations, processing instructions and end tags without a letter end at the
                // next '>', with no regard to quotes.
                const std::size_t end = bytes_.find('>', at_);
                if (end == std::string_view::npos)
                    return std::nullopt;
                at_ = end + 1;
            } else {
                ++at_;
            }
        }
        return std::nullopt;
    }

private:
    // Both strings are copies in lower case, as attribute() folds ASCII letters while it collects
    // them.
    struct Attribute {
        std::string name;
        std::string value;
    };

    // Gives a zero byte past the end, which is not a letter or a slash, so a tag cut off there
    // fails the tests in run().
    char byte(std::size_t ahead) const {
        return at_ + ahead < bytes_.size() ? bytes_[at_ + ahead] : '\0';
    }
    // Needs `at_` within the bytes, as substr throws for a start beyond the end; run() calls it
    // only inside its loop, where that holds.
    bool starts_with(std::string_view text) const {
        return bytes_.substr(at_, text.size()) == text;
    }
    bool starts_with_ignoring_case(std::string_view text) const {
        return ascii::equals_ignoring_case(bytes_.substr(at_, text.size()), text);
    }

    // The attributes of a meta tag; its charset when they name one, as the prescan decides.
    std::optional<Charset> meta() {
        // The names met so far: of attributes with the same name only the first counts.
        std::vector<std::string> seen;
        bool got_pragma = false;
        // Has three states: unset when nothing named a charset, true when the name came from
        // `content` and so needs an http-equiv of content-type, false when it came from a
        // `charset` attribute, which stands alone.
        std::optional<bool> need_pragma;
        bool charset_given = false; // an unknown label gives a charset that is none
        std::optional<Charset> charset;
        Attribute current;
        while (attribute(&current)) {
            if (std::find(seen.begin(), seen.end(), current.name) != seen.end())
                continue;
            seen.push_back(current.name);
            if (current.name == "http-equiv") {
                // The value is in lower case already, so "Content-Type" in the page matches.
                got_pragma = got_pragma || current.value == "content-type";
            } else if (current.name == "content" && !charset_given) {
                const std::optional<std::string_view> label = charset_in_content(current.value);
                // The assignment is part of the test: a label that is not in the table leaves
                // `charset` empty and `charset_given` false, as if `content` had named nothing.
                if (label && (charset = charset_for_label(*label))) {
                    charset_given = true;
                    need_pragma = true;
                }
            } else if (current.name == "charset") {
                // Overrides what `content` gave, whichever came first. An unknown label counts as
                // given too: <meta charset=foo content="charset=utf-8"> yields none.
                charset = charset_for_label(current.value);
                charset_given = true;
                need_pragma = false;
            }
        }
        // Judged after all attributes are read, so http-equiv may stand before or after `content`.
        if (!need_pragma || (*need_pragma && !got_pragma) || !charset)
            return std::nullopt;
        // The tag was found by reading single ASCII bytes, so the page cannot be in UTF-16 as it
        // says; the standard takes UTF-8 for it.
        if (*charset == Charset::Utf16Be || *charset == Charset::Utf16Le)
            return Charset::Utf8;
        if (*charset == Charset::XUserDefined)
            return Charset::Windows1252;
        return charset;
    }

    // The prescan's "get an attribute": false when there is none (at a '>' or the end).
    bool attribute(Attribute *out = nullptr) {
        // Gathers a name, then a value. Returns true with the attribute found, and false as well
        // when the bytes end inside a value, so that a value cut short by the prescan's limit is
        // not used.
        Attribute attribute;
        while (at_ < bytes_.size() && (ascii::is_space(bytes_[at_]) || bytes_[at_] == '/'))
            ++at_;
        // `at_` stays on the '>', so a further call gives false again and the caller's loop ends.
        if (at_ >= bytes_.size() || bytes_[at_] == '>')
            return false;
        while (true) {
            if (at_ >= bytes_.size())
                return false;
            const char c = bytes_[at_];
            // An '=' in first place belongs to the name, as the standard has it: "=a=b" is the
            // name "=a" with the value "b".
            if (c == '=' && !attribute.name.empty()) {
                ++at_;
                break;
            }
            if (ascii::is_space(c)) {
                while (at_ < bytes_.size() && ascii::is_space(bytes_[at_]))
                    ++at_;
                // Spaces may stand before the '=', as in "charset = utf-8". When something else
                // follows, the attribute has no value and `at_` is already at the start of the
                // next one.
                if (at_ >= bytes_.size() || bytes_[at_] != '=')
                    return found(std::move(attribute), out);
                ++at_;
                break;
            }
            // The character is not consumed: the next call skips a '/' or stops at a '>'.
            if (c == '/' || c == '>')
                return found(std::move(attribute), out);
            attribute.name += ascii::to_lower(c);
            ++at_;
        }
        while (at_ < bytes_.size() && ascii::is_space(bytes_[at_]))
            ++at_;
        if (at_ >= bytes_.size())
            return false;
        // Inside quotes only the same quote ends the value, so '>' , spaces and the other kind of
        // quote are part of it.
        if (bytes_[at_] == '"' || bytes_[at_] == '\'') {
            const char quote = bytes_[at_++];
            while (true) {
                if (at_ >= bytes_.size())
                    return false;
                if (bytes_[at_] == quote) {
                    ++at_;
                    return found(std::move(attribute), out);
                }
                attribute.value += ascii::to_lower(bytes_[at_++]);
            }
        }
        // An unquoted value ends at a space or '>', but not at '/'. For "charset=>" the loop takes
        // nothing and the value is empty.
        while (at_ < bytes_.size() && !ascii::is_space(bytes_[at_]) && bytes_[at_] != '>')
            attribute.value += ascii::to_lower(bytes_[at_++]);
        if (at_ >= bytes_.size())
            return false;
        return found(std::move(attribute), out);
    }

    // A null `out` means that the caller wanted the attribute passed over, and it is dropped.
    static bool found(Attribute attribute, Attribute *out) {
        if (out)
            *out = std::move(attribute);
        return true;
    }

    // The HTML standard's "extract a character encoding from a meta element".
    static std::optional<std::string_view> charset_in_content(std::string_view content) {
        // `content` must be in lower case, which attribute() sees to, because the search below is
        // exact.
        std::size_t at = 0;
        while (true) {
            // Goes on to the next "charset" when no '=' follows the word: in "charset
            // charset=utf-8" the first is passed and the second taken.
            const std::size_t word = content.find("charset", at);
            if (word == std::string_view::npos)
                return std::nullopt;
            at = word + 7;
            while (at < content.size() && ascii::is_space(content[at]))
                ++at;
            if (at < content.size() && content[at] == '=')
                break;
        }
        ++at;
        while (at < content.size() && ascii::is_space(content[at]))
            ++at;
        if (at >= content.size())
            return std::nullopt;
        if (content[at] == '"' || content[at] == '\'') {
            // A quote that is not closed gives no label at all, unlike in charset_parameter().
            const std::size_t end = content.find(content[at], at + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            // A view into the caller's string, to be used before that string changes; meta() looks
            // the label up at once.
            return content.substr(at + 1, end - (at + 1));
        }
        // Without quotes the label runs to a space or ';': "text/html; charset=utf-8; a=b" gives
        // utf-8.
        std::size_t end = at;
        while (end < content.size() && !ascii::is_space(content[end]) && content[end] != ';')
            ++end;
        return content.substr(at, end - at);
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// UTF-16 by code units: a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16_to_utf8(std::string_view body, bool big_endian) {
    std::string result;
    // A unit of two bytes takes at most three in UTF-8, and a surrogate pair of four bytes takes
    // four, so half as much again covers all but an odd last byte.
    result.reserve(body.size() + body.size() / 2);
    // Reads the two bytes at `at`, which must both exist. Going through unsigned char keeps bytes
    // from 0x80 up from turning negative: 0x20 0xAC is 0x20AC in big-endian order.
    auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(body[at]);
        const auto second = static_cast<unsigned char>(body[at + 1]);
        return big_endian ? (first << 8u) | second : (second << 8u) | first;
    };
    std::size_t at = 0;
    for (; at + 1 < body.size(); at += 2) {
        const unsigned code = unit(at);
        // A high surrogate is paired only when two more bytes follow; at the end of the body it
        // counts as lone.
        if (code >= 0xD800 && code <= 0xDBFF && at + 3 < body.size()) {
            const unsigned low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200,
                // which is U+1F600.
                utf8::append(result, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this passes all four bytes of the pair.
                at += 2;
                continue;
            }
        }
        // Only this unit is replaced. What follows a lone high surrogate is read again on its own,
        // so an ordinary character after it is kept.
        if (code >= 0xD800 && code <= 0xDFFF)
            result.append(utf8::replacement);
        else
            utf8::append(result, code);
    }
    // After the loop `at` equals the size for an even length and is one less for an odd one.
    if (at < body.size())
        result.append(utf8::replacement);
    return result;
}

// x-user-defined: ASCII as itself, every other byte in the private-use area from U+F780 on.
std::string user_defined_to_utf8(std::string_view body) {
    std::string result;
    // The characters from U+F780 to U+F7FF take three bytes each, so this is the most that can be
    // needed.
    result.reserve(body.size() * 3);
    for (char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
        utf8::append(result, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
    }
    return result;
}

} // namespace

std::string_view charset_name(Charset charset) {
    return names[static_cast<std::size_t>(charset)];
}

// Ignores ASCII case and the white space around the label, but nothing within it. An empty label
// matches no entry, as every entry has at least one character.
std::optional<Charset> charset_for_label(std::string_view label) {
    label = ascii::trim_spaces(label);
    for (const Label &entry : labels)
        if (ascii::equals_ignoring_case(label, entry.label))
            return entry.charset;
    return std::nullopt;
}

Charset detect_charset(std::string_view content_type, std::string_view body) {
    return detect_charset_and_source(content_type, body).charset;
}

// The sources are asked in falling order of authority, and the first that answers ends the search.
// The source is returned with the charset, so a caller can tell a UTF-8 that was stated from one
// that was assumed.
DetectedCharset detect_charset_and_source(std::string_view content_type, std::string_view body) {
    if (const std::optional<Charset> charset = bom_charset(body))
        return {*charset, CharsetSource::bom};
    // A charset parameter in the header settles the matter even when its label is unknown: the
    // answer is then UTF-8 with the source `header`, and the page's meta tags are not read.
    if (const std::optional<std::string_view> label = charset_parameter(content_type))
        return {charset_for_label(*label).value_or(Charset::Utf8), CharsetSource::header};
    // The prescan sees 1024 bytes at most, so a meta tag that starts later or is cut off there has
    // no effect.
    if (const std::optional<Charset> charset = Prescan(body.substr(0, 1024)).run())
        return {*charset, CharsetSource::meta};
    return {Charset::Utf8, CharsetSource::fallback};
}

std::string_view charset_source_name(CharsetSource source) {
    switch (source) {
    case CharsetSource::bom:
        return "bom";
    case CharsetSource::header:
        return "header";
    case CharsetSource::meta:
        return "meta";
    case CharsetSource::fallback:
        // Leaves the switch for the return below, which also serves a value outside the enum.
        break;
    }
    return "default";
}

// How many bytes to skip before decoding as `charset`. A body that starts with EF BB BF gives 3
// for UTF-8 and 0 for any other charset, for which those bytes are content.
std::size_t bom_length(Charset charset, std::string_view body) {
    const std::optional<Charset> bom = bom_charset(body);
    if (!bom || *bom != charset)
        return 0;
    for (const Bom &entry : boms)
        if (entry.charset == charset)
            return entry.bytes.size();
    return 0;
}

// Decodes all of `body` and does not look for a byte order mark. In UTF-16 a mark left in place
// comes out as U+FEFF, so the bytes that bom_length() counts have to be cut off beforehand.
std::string to_utf8(Charset charset, std::string_view body) {
    switch (charset) {
    case Charset::Utf8:
        return repair_utf8(body);
    case Charset::Utf16Be:
    case Charset::Utf16Le:
        return utf16_to_utf8(body, charset == Charset::Utf16Be);
    case Charset::Replacement:
        // The encodings that the standard refuses to decode: the whole page is one U+FFFD.
        return body.empty() ? std::string() : std::string(utf8::replacement);
    case Charset::XUserDefined:
        return user_defined_to_utf8(body);
    // Takes every charset not named above, so one added to the enum ends up at decode_legacy()
    // unless it gets a case of its own.
    default:
        return decode_legacy(charset, body);
    }
}

} // namespace site
