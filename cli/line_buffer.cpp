/*
 * Gathers text in held_ and passes it to the writer by whole lines, or sooner on a flush. No put
 * area is set, so every character arrives through overflow or xsputn. Once a write has failed,
 * failed_ stays set.
 */
#include "line_buffer.h"

#include "site/text/utf8.h"

#include <utility>

namespace cli {
LineBuffer::LineBuffer(Write write) : write_(std::move(write)) {}

LineBuffer::~LineBuffer() {
    // Nothing can complete a cut UTF-8 sequence any more, so all that is held goes out.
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
    hand_on(site::utf8::without_cut_sequence(held_));
    return failed_ ? -1 : 0;
}

void LineBuffer::hand_on(std::size_t length) {
    if (length == 0)
        return;
    // The writer stands before `|| failed_`, so it is still called after an earlier failure.
    failed_ = !write_(std::string_view(held_).substr(0, length)) || failed_;
    held_.erase(0, length);
}

void LineBuffer::hand_on_lines() {
    // "ab\ncd" hands on "ab\n" and leaves "cd" held.
    std::size_t start = 0;
    for (std::size_t end = held_.find('\n'); end != std::string::npos;
         end = held_.find('\n', start)) {
        failed_ = !write_(std::string_view(held_).substr(start, end + 1 - start)) || failed_;
        start = end + 1;
    }
    held_.erase(0, start);
}

} // namespace cli
