#pragma once

// Whole files in and out, for test fixtures. Paths are UTF-8, as the build writes them into the
// tests: Windows would read a narrow path in its ANSI code page, in which the name of a folder
// that the project stands in need not be written at all.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsite {

inline std::string read_file(const std::string &path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A copy of the file `from` at `to`, with the directories on the way; both paths UTF-8, so that
// a name such as "用户 文件" is the same name on Windows in any locale.
inline void copy_file(const std::string &from, const std::string &to) {
    const std::filesystem::path target = std::filesystem::u8path(to);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::filesystem::u8path(from), target,
                               std::filesystem::copy_options::overwrite_existing);
}

// A fresh directory under the test's temporary directory, removed with all it holds.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = testing::TempDir() + "kelmora-XXXXXX";
#ifdef _WIN32
        // No mkdtemp: a name _mktemp_s makes up, taken only if no one has it yet.
        if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0 ||
            !std::filesystem::create_directory(pattern))
            throw std::runtime_error("cannot make a directory like " + pattern);
        // Forward slashes, as the paths made under it are joined, and as messages show them
        // unescaped.
        pattern = std::filesystem::path(pattern).generic_string();
#else
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a directory like " + pattern);
#endif
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const {
        return path_;
    }

private:
    std::string path_;
};

} // namespace testsite
