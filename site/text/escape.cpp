#include "site/text/escape.h"

#include "site/text/utf8.h"

#include <cstring>
#include <ostream>

namespace site {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Where escape() writes: a string, whole.
class StringSink {
public:
    explicit StringSink(std::string &out) : out_(out) {}
    void append(std::string_view text) { out_.append(text); }

private:
    std::string &out_;
};

// Or a stream, through a small buffer, so that a long text is never held a second time.
class StreamSink {
public:
    explicit StreamSink(std::ostream &out) : out_(out) {}
    StreamSink(const StreamSink &) = delete;
    StreamSink &operator=(const StreamSink &) = delete;
    ~StreamSink() { flush(); }

    void append(std::string_view text) {
        if (used_ + text.size() > sizeof buffer_)
            flush();
        if (text.size() >= sizeof buffer_) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }

private:
    void flush() {
        out_.write(buffer_, static_cast<std::streamsize>(used_));
        used_ = 0;
    }

    std::ostream &out_;
    char buffer_[8192];
    std::size_t used_ = 0;
};

// What escape() escapes: a line of a terminal or a log, the same in double quotes, JSON whose
// own escapes nlohmann has written, so that only the hidden controls are left, or a JSON
// string's text with all of its escapes.
enum class Escapes { line, quoted, json_dumped, json_string };

// JSON's escape of a double quote, a backslash or a C0 control, as nlohmann's dump writes it.
std::string_view json_escape(char c, utf8::UEscape &control) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        control = utf8::u_escape(static_cast<unsigned char>(c), utf8::Hex::lower_case);
        return {control.data(), control.size()};
    }
}

// The text written as escaped() describes, or for JSON hidden_controls_escaped() and
// write_json_string(). An invalid sequence is one U+FFFD where site::repair_utf8 would put one,
// which is never escaped; so the text is repaired as it is read.
// Each kind its own loop, as each runs over texts of megabytes.
template <Escapes escapes, typename Sink> void escape(std::string_view text, Sink &out) {
    constexpr bool quotes = escapes == Escapes::quoted;
    constexpr bool json = escapes == Escapes::json_dumped || escapes == Escapes::json_string;
    constexpr utf8::Hex hex = json ? utf8::Hex::lower_case : utf8::Hex::upper_case;
    std::size_t plain = 0; // the start of the bytes not written yet that are written as they are
    auto write = [&](std::size_t at, std::size_t length, std::string_view with) {
        out.append(text.substr(plain, at - plain));
        out.append(with);
        plain = at + length;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const utf8::Decoded next = utf8::decode(text.substr(i));
            if (!next.valid) {
                write(i, next.length, utf8::replacement);
            } else if (is_hidden_control(next.code_point)) {
                const utf8::UEscape written = utf8::u_escape(next.code_point, hex);
                write(i, next.length, {written.data(), written.size()});
            }
            i += next.length;
            continue;
        }
        if constexpr (escapes == Escapes::json_dumped) {
            ++i;
            continue;
        }
        if constexpr (escapes == Escapes::json_string) {
            if (byte < 0x20 || c == '"' || c == '\\') { // DEL stays as it is, as in nlohmann's
                utf8::UEscape control;
                write(i, 1, json_escape(c, control));
            }
            ++i;
            continue;
        }
        switch (c) {
        case '\n':
            write(i, 1, "\\n");
            break;
        case '\r':
            write(i, 1, "\\r");
            break;
        case '\t':
            write(i, 1, "\\t");
            break;
        case '\\':
            write(i, 1, "\\\\");
            break;
        default:
            if (quotes && c == '"') {
                write(i, 1, "\\\"");
            } else if (byte < 0x20 || byte == 0x7F) {
                const char written[] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
                write(i, 1, {written, sizeof written});
            }
        }
        ++i;
    }
    out.append(text.substr(plain));
}

} // namespace

bool is_hidden_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    StringSink sink(out);
    escape<Escapes::line>(text, sink);
    return out;
}

void write_escaped(std::ostream &out, std::string_view text) {
    StreamSink sink(out);
    escape<Escapes::line>(text, sink);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    StringSink sink(out);
    escape<Escapes::quoted>(text, sink);
    out += '"';
    return out;
}

std::string hidden_controls_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    StringSink sink(out);
    escape<Escapes::json_dumped>(text, sink);
    return out;
}

void write_json_string(std::ostream &out, std::string_view text) {
    StreamSink sink(out);
    sink.append("\"");
    escape<Escapes::json_string>(text, sink);
    sink.append("\"");
}

} // namespace site
