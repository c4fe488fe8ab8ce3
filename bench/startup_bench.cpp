// kelmora-bench-startup [--runs N] [NAME=PROGRAM...]: the time from process start to the main
// window shown, and the peak resident memory, of kelmora (without SSL_CERT_FILE, and with it
// naming the system's bundle of certificate authorities) beside a Qt program that shows a window
// of the same widgets and texts, and that program linked with libcurl and libxml2 as well (or of
// the programs named). No program is given the SSL_CERT_FILE of the harness's environment.
//
// Each run spawns the real program under the offscreen platform with kelmora_startup_probe
// preloaded (see startup_probe.cpp); the probe writes back, after the first window's first expose
// has been handled, the nanoseconds since the moment just before posix_spawn and VmHWM. The
// programs take turns within each run, in reversed order every other run, after one unmeasured
// warm-up run each. Prints JSON.

#include "fd.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int probe_fd = 3;

// The bundle of certificate authorities that Debian's libcurl reads when none is named.
const char *const system_bundle = "/etc/ssl/certs/ca-certificates.crt";

struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> settings; // "NAME=value", added to the environment
    std::vector<double> startup_ms;
    std::vector<double> peak_rss_mib;
};

struct Sample {
    double startup_ms;
    double peak_rss_mib;
};

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

bool is_ours(const char *entry) {
    for (const char *name :
         {"QT_QPA_PLATFORM=", "LD_PRELOAD=", "KELMORA_STARTUP_PROBE_", "SSL_CERT_FILE="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

Sample run_once(const Program &program) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    // The program's messages are kept aside, to be shown only when it fails.
    char log_name[] = "/tmp/kelmora-bench-startup-XXXXXX";
    Fd log(mkstemp(log_name));
    if (log.get() < 0)
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    unlink(log_name);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), probe_fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log.get(), STDERR_FILENO);

    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry)
        if (!is_ours(*entry))
            variables.emplace_back(*entry);
    variables.insert(variables.end(), program.settings.begin(), program.settings.end());
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    variables.emplace_back(std::string("LD_PRELOAD=") + KELMORA_BENCH_PROBE);
    variables.emplace_back("KELMORA_STARTUP_PROBE_FD=" + std::to_string(probe_fd));
    // The clock starts here: only building the environment's pointers is left before the spawn.
    variables.emplace_back("KELMORA_STARTUP_PROBE_SPAWNED_NS=" + std::to_string(now_ns()));
    std::vector<char *> env;
    for (std::string &variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);

    char *argv[] = {const_cast<char *>(program.path.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + program.path + ": " + std::strerror(failed));
    write_end.reset();

    std::string reply;
    pollfd wait_for{read_end.get(), POLLIN, 0};
    char buffer[128];
    bool timed_out = false;
    while (true) {
        if (poll(&wait_for, 1, 30'000) <= 0) {
            timed_out = true;
            break;
        }
        const ssize_t got = read(read_end.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    // The pipe is closed: the program has replied and been asked to quit, or has ended. One that
    // is still running 10 s later is ended.
    int status = 0;
    bool ended = false;
    for (int wait = 0; !timed_out && !ended && wait < 1000; ++wait) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    const bool ended_by_us = !ended;
    if (ended_by_us) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    long long elapsed_ns = 0;
    long long peak_kib = 0;
    std::istringstream fields(reply);
    if (!(fields >> elapsed_ns >> peak_kib)) {
        std::string messages(4096, '\0');
        const ssize_t got = pread(log.get(), messages.data(), messages.size(), 0);
        messages.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const std::string what =
            ended_by_us         ? " showed no window within 30 s"
            : WIFEXITED(status) ? " exited with status " + std::to_string(WEXITSTATUS(status)) +
                                      " before showing a window"
                                : " ended by signal " + std::to_string(WTERMSIG(status)) +
                                      " before showing a window";
        throw std::runtime_error(program.path + what + "\n" + messages);
    }
    return {static_cast<double>(elapsed_ns) / 1e6, static_cast<double>(peak_kib) / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 15;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (equals && equals != argv[i]) {
            programs.push_back({std::string(argv[i], static_cast<std::size_t>(equals - argv[i])),
                                equals + 1,
                                {},
                                {},
                                {}});
        } else {
            std::cerr << "usage: kelmora-bench-startup [--runs N] [NAME=PROGRAM...]\n";
            return 2;
        }
    }
    if (programs.empty())
        programs = {{"Qt window", KELMORA_BENCH_QT_WINDOW, {}, {}, {}},
                    {"Qt window linked", KELMORA_BENCH_QT_WINDOW_LINKED, {}, {}, {}},
                    {"kelmora", KELMORA_BENCH_KELMORA, {}, {}, {}},
                    {"kelmora with the system's bundle",
                     KELMORA_BENCH_KELMORA,
                     {std::string("SSL_CERT_FILE=") + system_bundle},
                     {},
                     {}}};
    try {
        for (const Program &program : programs)
            run_once(program);
        for (int run = 0; run < runs; ++run) {
            for (std::size_t k = 0; k < programs.size(); ++k) {
                Program &program = programs[run % 2 ? programs.size() - 1 - k : k];
                const Sample sample = run_once(program);
                program.startup_ms.push_back(sample.startup_ms);
                program.peak_rss_mib.push_back(sample.peak_rss_mib);
            }
        }
    } catch (const std::exception &error) {
        std::cerr << "kelmora-bench-startup: " << error.what() << "\n";
        return 1;
    }

    nlohmann::json report;
    report["runs"] = runs;
    for (const Program &program : programs) {
        report["programs"].push_back({{"name", program.name},
                                      {"path", program.path},
                                      {"settings", program.settings},
                                      {"startup_ms", program.startup_ms},
                                      {"peak_rss_mib", program.peak_rss_mib},
                                      {"median_startup_ms", median(program.startup_ms)},
                                      {"median_peak_rss_mib", median(program.peak_rss_mib)}});
    }
    std::cout << report.dump(2) << "\n";
    return 0;
}
