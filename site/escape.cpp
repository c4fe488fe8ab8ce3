#include "escape.h"

#include "utf8.h"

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

template <typename Sink> void append_hex(Sink &out, char32_t value, int digits) {
    char hex[8];
    for (int i = 0; i < digits; ++i)
        hex[i] = hex_digits[(value >> (4 * (digits - 1 - i))) & 0xF];
    out.append({hex, static_cast<std::size_t>(digits)});
}

// The text written as escaped() describes. An invalid sequence is one U+FFFD where
// site::repair_utf8 would put one, which is never escaped; so the text is repaired as it is read.
template <typename Sink> void escape(std::string_view text, bool quotes, Sink &out) {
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
                write(i, next.length, "\\u");
                append_hex(out, next.code_point, 4);
            }
            i += next.length;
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
                write(i, 1, "\\x");
                append_hex(out, byte, 2);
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
    escape(text, false, sink);
    return out;
}

void write_escaped(std::ostream &out, std::string_view text) {
    StreamSink sink(out);
    escape(text, false, sink);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    StringSink sink(out);
    escape(text, true, sink);
    out += '"';
    return out;
}

} // namespace site
