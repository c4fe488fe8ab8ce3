#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The program's arguments as UTF-8, without the program name. On Windows they come from the
// wide command line (argv is in the ANSI code page there).
std::vector<std::string> program_arguments(int argc, char *argv[]);

// Standard output and error for one run of the program: std::cout and std::cerr, which carry
// UTF-8 with "\n" line ends. On Windows, a file or a pipe gets those same bytes, and a console
// gets the text line by line as UTF-16, which it shows whatever its code page (a console that is
// handed UTF-8 a byte at a time shows each byte of a Chinese character as a U+FFFD). The
// console's code page is left as it is.
class StandardStreams {
public:
    StandardStreams();
    ~StandardStreams();
    StandardStreams(const StandardStreams &) = delete;
    StandardStreams &operator=(const StandardStreams &) = delete;

    std::ostream &out();
    std::ostream &err();

private:
    struct Consoles;
    std::unique_ptr<Consoles> consoles_;
};

} // namespace cli
