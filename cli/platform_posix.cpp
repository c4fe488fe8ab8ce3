/*
 * Passes the arguments and standard streams through without conversion.
 */
#include "platform.h"

#include <iostream>

namespace cli {

std::vector<std::string> program_arguments(int argc, char *argv[]) {
    // Skips the program name, so argc must be at least 1; exactly 1 gives an empty list.
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Empty, but unique_ptr needs the complete type to destroy it.
struct StandardStreams::Consoles {};

StandardStreams::StandardStreams() = default;
StandardStreams::~StandardStreams() = default;

std::ostream &StandardStreams::out() {
    return std::cout;
}

std::ostream &StandardStreams::err() {
    return std::cerr;
}

} // namespace cli
