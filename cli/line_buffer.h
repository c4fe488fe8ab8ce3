#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace cli {

// A stream buffer that hands its text on one whole line at a time, the line's "\n" included, so
// that a writer which shows each call on its own (a Windows console) never gets a character in
// pieces. A flush hands on what is held up to its last complete UTF-8 sequence; the rest goes at
// the next write or at the end. A write that returns false fails the stream.
class LineBuffer : public std::streambuf {
public:
    using Write = std::function<bool(std::string_view text)>;

    explicit LineBuffer(Write write);
    ~LineBuffer() override;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *text, std::streamsize count) override;
    int sync() override;

private:
    void hand_on(std::size_t length);
    void hand_on_lines();

    Write write_;
    std::string held_;
    bool failed_ = false;
};

} // namespace cli
