#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class Format { text, json };

struct WaitOptions {
    std::chrono::milliseconds interval{10'000};
    std::chrono::milliseconds timeout{120'000};
    bool code = false;
    Format format = Format::text;
};

// The command line, understood.
struct Arguments {
    enum class Command { help, version, numbers, messages, wait, check, profile };
    Command command = Command::help;
    Format format = Format::text;
    std::string number;
    WaitOptions wait;
};

// Politeness to the site: wait never reads a page more often than this.
inline constexpr std::chrono::milliseconds minimum_interval{3'000};

// A command line that kelmora-cli cannot run; the message says what is wrong with it.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

// The arguments after the program name. Throws UsageError.
Arguments parse_arguments(const std::vector<std::string> &args);

// The text of --help.
std::string usage_text();

// The text of --version: the program's name and version.
std::string version_text();

} // namespace cli
