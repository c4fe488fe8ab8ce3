#pragma once

#include <string>
#include <vector>

namespace cli {

// The program's arguments as UTF-8, without the program name. On Windows they come from the
// wide command line (argv is in the ANSI code page there), and standard output and error are
// switched to binary mode, so that they carry the same bytes as elsewhere: UTF-8 with "\n" line
// ends, which a console is told to show as UTF-8.
std::vector<std::string> program_arguments(int argc, char *argv[]);

} // namespace cli
