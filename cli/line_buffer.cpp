#include "line_buffer.h"

#include <utility>

namespace cli {
namespace {

// The length of `text` without a UTF-8 sequence cut short at its end.
std::size_t without_cut_sequence(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead comes before it
        const std::size_t length = byte >= 0xF8   ? 1
                                   : byte >= 0xF0 ? 4
                                   : byte >= 0xE0 ? 3
                                   : byte >= 0xC0 ? 2
                                                  : 1;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

LineBuffer::LineBuffer(Write write) : write_(std::move(write)) {}

LineBuffer::~LineBuffer() {
    hand_on(held_.size());
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    held_ += traits_type::to_char_type(c);
    if (held_.back() == '\n')
        hand_on_lines();
    return failed_ ? traits_type::eof() : c;
}

std::streamsize LineBuffer::xsputn(const char *text, std::streamsize count) {
    held_.append(text, static_cast<std::size_t>(count));
    hand_on_lines();
    return failed_ ? 0 : count;
}

int LineBuffer::sync() {
    hand_on_lines();
    hand_on(without_cut_sequence(held_));
    return failed_ ? -1 : 0;
}

void LineBuffer::hand_on(std::size_t length) {
    if (length == 0)
        return;
    failed_ = !write_(std::string_view(held_).substr(0, length)) || failed_;
    held_.erase(0, length);
}

void LineBuffer::hand_on_lines() {
    std::size_t start = 0;
    for (std::size_t end = held_.find('\n'); end != std::string::npos;
         end = held_.find('\n', start)) {
        failed_ = !write_(std::string_view(held_).substr(start, end + 1 - start)) || failed_;
        start = end + 1;
    }
    held_.erase(0, start);
}

} // namespace cli
