#pragma once

// Whole files in and out, for test fixtures.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testsite {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace testsite
