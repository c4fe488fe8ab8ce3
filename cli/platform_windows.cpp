/*
 * Supplies UTF-8 arguments and output streams on Windows. Each standard stream is judged
 * separately at start: a console gets a ConsoleStream, whose LineBuffer feeds write_console for
 * conversion to UTF-16, while anything else stays with std::cout or std::cerr in binary mode.
 * Output can thus go to a file while errors show on the console.
 */
#include "platform.h"

#include "line_buffer.h"
#include "site/text/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

namespace cli {
namespace {

// CommandLineToArgvW returns a block that must be released with LocalFree, not delete.
struct LocalFreer {
    void operator()(wchar_t **list) const { LocalFree(list); }
};

// GetConsoleMode fails for files and pipes, and that failure is the test; the mode itself is not
// used.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool write_console(HANDLE console, std::string_view text) {
    const std::wstring wide = site::wide_from_utf8(text);
    // Older consoles refuse one very large write; the pieces never part a surrogate pair.
    constexpr std::size_t piece = 8192;
    for (std::size_t start = 0; start < wide.size();) {
        std::size_t count = std::min(piece, wide.size() - start);
        // With 10000 units and a high surrogate at index 8191, this piece shrinks to 8191 units
        // and the pair opens the next one. The last piece is never shortened.
        if (start + count < wide.size() && IS_HIGH_SURROGATE(wide[start + count - 1]))
            --count;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + start, static_cast<DWORD>(count), &written,
                           nullptr) ||
            written == 0)
            return false;
        // Advances by what the console took, which may be less than `count`. Zero is a failure
        // above, as the loop would never end.
        start += written;
    }
    return true;
}

// One console stream: the line buffer in front of WriteConsoleW.
class ConsoleStream {
public:
    explicit ConsoleStream(HANDLE console)
        : buffer_([console](std::string_view text) { return write_console(console, text); }),
          stream_(&buffer_) {}
    ~ConsoleStream() { stream_.flush(); }

    std::ostream &stream() { return stream_; }

private:
    // Must stay declared before stream_, which holds its address: members are built in this order
    // and destroyed in reverse.
    LineBuffer buffer_;
    std::ostream stream_;
};

} // namespace

std::vector<std::string> program_arguments(int, char *[]) {
    int count = 0;
    const std::unique_ptr<wchar_t *, LocalFreer> list(
        CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    // Index 0 is the program name. If the command line could not be split, `list` is null and no
    // arguments are returned.
    for (int i = 1; list && i < count; ++i)
        arguments.push_back(site::utf8_from_wide(list.get()[i]));
    return arguments;
}

struct StandardStreams::Consoles {
    // Left empty when the stream is not a console, which makes out() fall back to std::cout.
    std::optional<ConsoleStream> out;
    std::optional<ConsoleStream> err;
};

StandardStreams::StandardStreams() : consoles_(std::make_unique<Consoles>()) {
    const auto open = [](DWORD which, std::FILE *file, std::optional<ConsoleStream> &console) {
        const HANDLE handle = GetStdHandle(which);
        if (is_console(handle))
            console.emplace(handle);
        else
            _setmode(_fileno(file), _O_BINARY); // "\n" stays "\n"
    };
    open(STD_OUTPUT_HANDLE, stdout, consoles_->out);
    open(STD_ERROR_HANDLE, stderr, consoles_->err);
}

StandardStreams::~StandardStreams() = default;

std::ostream &StandardStreams::out() {
    return consoles_->out ? consoles_->out->stream() : std::cout;
}

std::ostream &StandardStreams::err() {
    return consoles_->err ? consoles_->err->stream() : std::cerr;
}

} // namespace cli
