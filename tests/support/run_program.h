/*
 * Starts a program with a filtered copy of the test's environment, waits for it and returns its
 * exit status and both output streams. On POSIX systems the output goes to two temporary files,
 * read back and deleted once the child has ended, so a child that writes a lot cannot block on a
 * full pipe while the parent waits. Windows takes its own run_program from another header, which
 * relies on the Outcome declared before the platform split.
 */
#pragma once

// Runs one of our programs as a child process with its own settings, and collects what it said.

#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsite {

struct Outcome {
    int status = -1; // the exit status; -1 when killed or ended by a signal
    std::string out;
    std::string err;
    bool killed = false; // still running at the time limit
};

} // namespace testsite

#ifdef _WIN32
#include "run_program_windows.h"
#else

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char **environ;

namespace testsite {

// Owns the redirections that posix_spawn applies in the child. Copying is off because two owners
// would destroy the same list.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;

    void open(int fd, const std::string &path, int flags) {
        if (posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600) != 0)
            throw std::runtime_error("cannot redirect to " + path);
    }
    const posix_spawn_file_actions_t *get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Runs `program` with `args`, the settings ("NAME=value") replacing the test's own KELMORA_SITE,
// SSL_CERT_FILE and KELMORA_PROFILE, and waits for it to end; past `limit`, if one is given, it is
// killed.
inline Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &settings,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Each prefix includes the =, so a longer name that merely starts the same way is kept.
        // Dropping the old values keeps a name from appearing twice once the settings are added.
        if (text.rfind("KELMORA_SITE=", 0) != 0 && text.rfind("SSL_CERT_FILE=", 0) != 0 &&
            text.rfind("KELMORA_PROFILE=", 0) != 0)
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());

    // The pointers lead into the strings themselves, so command and environment must stay
    // unchanged until the spawn. The null pointer marks the end of the list.
    const auto pointers = [](std::vector<std::string> &strings) {
        std::vector<char *> list;
        for (std::string &text : strings)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char *> argv = pointers(command);
    std::vector<char *> envp = pointers(environment);

    // Process id and run count keep the files of parallel processes and successive runs apart: the
    // second run in process 4242 writes kelmora-run-4242-2.out.
    static int runs = 0;
    const std::string base = testing::TempDir() + "kelmora-run-" + std::to_string(getpid()) + "-" +
                             std::to_string(++runs);
    const std::string out_path = base + ".out";
    const std::string err_path = base + ".err";
    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.open(STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC);

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    Outcome outcome;
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(1));
    while (true) {
        // With a limit, waitpid returns 0 at once while the child runs, and the loop polls about
        // every 10 ms; without one it blocks, and the one-hour deadline is never consulted.
        const pid_t ended = waitpid(pid, &wait_status, limit ? WNOHANG : 0);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("cannot wait for " + program);
        // The loop goes on after the kill so that waitpid still reaps the child; the killed flag
        // keeps the signal from being sent twice.
        if (limit && std::chrono::steady_clock::now() >= deadline && !outcome.killed) {
            kill(pid, SIGKILL);
            outcome.killed = true;
        }
        if (limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return outcome;
}

} // namespace testsite

#endif
