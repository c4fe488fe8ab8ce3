// kelmora-bench-link [--runs N] [--cli PROGRAM] [--baseline PROGRAM] [--curl PROGRAM]:
// kelmora-cli at a distance from
// the site. The loopback sample site (keeping its connections open, as sites do) is reached
// through a DelayRelay of 0, 50 and 200 ms round trips, and each command, a process each run, is
// timed beside the curl command-line tool fetching the same pages with the same CA file: all at
// once (--parallel) and one after another on one reused connection. The relay counts the
// connections that each opened. Prints a Markdown table of the medians.
//
//   numbers     the three list pages
//   messages    one message page
//   check       the three list pages and a message page; curl starts the message page as soon as
//               one list page is done (--parallel-max 3), on that page's connection
//   wait        --interval 3, on a page that shows a new message at the third read: its time less
//               the two intervals slept, beside three reads of the page
//
// With --baseline, another build's kelmora-cli is measured in the same runs, in three more columns.
// Commands and curl take turns in each run, in reversed order every other run.

#include "delay_relay.h"
#include "fd.h"
#include "sample_content.h"
#include "test_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;

struct Ran {
    double ms = 0;
    int status = -1;
    std::string out;
};

// Runs `argv` with the environment less proxies and Kelmora's settings, plus `settings`.
Ran run(const std::vector<std::string> &argv, const std::vector<std::string> &settings) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("proxy") == std::string::npos && name != "SSL_CERT_FILE" &&
            name != "KELMORA_SITE")
            variables.push_back(variable);
    }
    variables.insert(variables.end(), settings.begin(), settings.end());
    std::vector<char *> env;
    for (std::string &variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> arg_pointers;
    for (std::string &arg : args)
        arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    write_end.reset();
    Ran ran;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(read_end.get(), buffer, sizeof buffer)) > 0)
        ran.out.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    ran.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                 .count();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const std::string wait_number = sample::listings().front().number;
constexpr double wait_interval_ms = 3000;

struct Command {
    std::string name;
    std::vector<std::string> kelmora;    // the arguments after the program
    std::vector<std::string> paths;      // the pages that curl fetches
    bool curl_parallel_then_one = false; // check: the last page once one has come
    double slept_ms = 0;                 // taken off Kelmora's time
};

struct Figures {
    std::vector<double> kelmora, parallel, reused;
    std::vector<double> kelmora_connections, parallel_connections, reused_connections;
    std::vector<double> baseline, baseline_connections;
};

} // namespace

int main(int argc, char *argv[]) {
    int runs = 5;
    std::string cli = KELMORA_BENCH_CLI;
    std::string curl = "curl";
    std::string baseline;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--cli")
            cli = argv[i + 1];
        else if (option == "--baseline")
            baseline = argv[i + 1];
        else if (option == "--curl")
            curl = argv[i + 1];
    }
    try {
        testsite::ServerOptions keeping;
        keeping.keep_alive = true;
        testsite::Server server(testsite::cert_path("localhost.pem"),
                                testsite::cert_path("localhost.key"), keeping);
        testsite::serve_sample_site(server);
        // A new message at every third read of the wait's page.
        auto reads = std::make_shared<std::atomic<int>>(0);
        std::vector<sample::Message> fresh = sample::messages_for(wait_number);
        fresh.insert(fresh.begin(), {"Your code is 482913", "2026-12-18 08:45:12"});
        server.set_handler(sample::message_page_path(wait_number),
                           [reads, fresh](const httplib::Request &, httplib::Response &res) {
                               res.set_content(++*reads % 3 == 0
                                                   ? sample::message_page_html(wait_number, fresh)
                                                   : sample::message_page_html(wait_number),
                                               "text/html; charset=utf-8");
                           });

        std::vector<std::string> list_paths;
        for (int n = 0; n < sample::page_count; ++n)
            list_paths.push_back(sample::list_page_path(n));
        const std::string message_path = sample::message_page_path(wait_number);
        std::vector<std::string> check_paths = list_paths;
        check_paths.push_back(message_path);
        const std::vector<Command> commands = {
            {"numbers", {"numbers"}, list_paths, false, 0},
            {"messages", {"messages", wait_number}, {message_path}, false, 0},
            {"check", {"check"}, check_paths, true, 0},
            {"wait",
             {"wait", wait_number, "--interval", "3", "--timeout", "60"},
             {message_path, message_path, message_path},
             false,
             2 * wait_interval_ms},
        };

        std::cout << "| Round trip | Command | kelmora-cli | curl, in parallel | curl, one reused "
                     "connection | ÷ parallel | ÷ reused | Round trips | Connections (Kelmora, "
                     "parallel, reused) | Goal | |"
                  << (baseline.empty() ? "" : " Baseline | ÷ baseline | Its connections |")
                  << "\n|---|---|---|---|---|---|---|---|---|---|---|"
                  << (baseline.empty() ? "" : "---|---|---|") << "\n";
        for (const int rtt : {0, 50, 200}) {
            bench::DelayRelay relay(server.port(), std::chrono::milliseconds(rtt));
            const std::string site = "https://localhost:" + std::to_string(relay.port());
            const std::vector<std::string> settings = {
                "KELMORA_SITE=" + site, "SSL_CERT_FILE=" + testsite::cert_path("ca.pem")};
            for (const Command &command : commands) {
                Figures figures;
                const int command_runs = command.name == "wait" ? std::min(runs, 3) : runs;
                const auto curl_args = [&](bool parallel) {
                    std::vector<std::string> args = {curl, "-s", "-f", "--cacert",
                                                     testsite::cert_path("ca.pem")};
                    if (parallel) {
                        args.insert(args.end(), {"--parallel", "--parallel-immediate"});
                        if (command.curl_parallel_then_one)
                            args.insert(args.end(), {"--parallel-max", "3"});
                    }
                    for (const std::string &path : command.paths)
                        args.insert(args.end(), {"-o", "/dev/null", site + path});
                    return args;
                };
                std::vector<std::string> kelmora_args = {cli};
                kelmora_args.insert(kelmora_args.end(), command.kelmora.begin(),
                                    command.kelmora.end());
                // One unmeasured run of each first.
                for (int r = -1; r < command_runs; ++r) {
                    // 0 kelmora-cli, 1 curl in parallel, 2 curl on one connection, 3 the baseline.
                    const auto measure = [&](int which) {
                        if ((which == 1 && command.name == "wait") ||
                            (which == 3 && baseline.empty()))
                            return;
                        const int before = relay.connections();
                        const bool ours = which == 0 || which == 3;
                        if (ours)
                            *reads = 0;
                        std::vector<std::string> args = ours ? kelmora_args : curl_args(which == 1);
                        if (which == 3)
                            args[0] = baseline;
                        const Ran ran = run(args, ours ? settings : std::vector<std::string>{});
                        if (ran.status != 0)
                            throw std::runtime_error(args[0] + " for " + command.name +
                                                     " failed with status " +
                                                     std::to_string(ran.status));
                        if (r < 0)
                            return;
                        const double connections = relay.connections() - before;
                        if (which == 0) {
                            figures.kelmora.push_back(ran.ms - command.slept_ms);
                            figures.kelmora_connections.push_back(connections);
                        } else if (which == 3) {
                            figures.baseline.push_back(ran.ms - command.slept_ms);
                            figures.baseline_connections.push_back(connections);
                        } else if (which == 1) {
                            figures.parallel.push_back(ran.ms);
                            figures.parallel_connections.push_back(connections);
                        } else {
                            figures.reused.push_back(ran.ms);
                            figures.reused_connections.push_back(connections);
                        }
                    };
                    if (r % 2 == 0)
                        for (int which : {0, 1, 2, 3})
                            measure(which);
                    else
                        for (int which : {3, 2, 1, 0})
                            measure(which);
                }
                const double kelmora = median(figures.kelmora);
                const double parallel = figures.parallel.empty() ? 0 : median(figures.parallel);
                const double reused = median(figures.reused);
                char round_trips[32] = "—";
                if (rtt > 0)
                    std::snprintf(round_trips, sizeof round_trips, "%.1f", kelmora / rtt);
                const double connections = median(figures.kelmora_connections);
                // The goals: at a real distance, numbers as curl in parallel, check within four
                // round trips and a bit, messages as one request can be, and one connection for
                // a whole wait.
                std::string goal, met;
                const auto judge = [&](std::string text, bool ok) {
                    goal = std::move(text);
                    met = ok ? "met" : "**missed**";
                };
                if (command.name == "wait")
                    judge("1 connection", connections == 1);
                else if (rtt == 200 && command.name == "numbers")
                    judge("≤ 1.15 × parallel", kelmora / parallel <= 1.15);
                else if (rtt == 200 && command.name == "check")
                    judge("≤ 4.6 round trips", kelmora / rtt <= 4.6);
                else if (rtt == 200 && command.name == "messages")
                    judge("≤ 1.05 × reused", kelmora / reused <= 1.05);
                char parallel_text[32] = "—";
                char parallel_ratio[32] = "—";
                if (command.name != "wait") {
                    std::snprintf(parallel_text, sizeof parallel_text, "%.0f ms", parallel);
                    std::snprintf(parallel_ratio, sizeof parallel_ratio, "%.2f ×",
                                  kelmora / parallel);
                }
                char line[768];
                std::snprintf(
                    line, sizeof line,
                    "| %d ms | %s | %.0f ms | %s | %.0f ms | %s | %.2f × | %s | %.0f, "
                    "%s, %.0f | %s | %s |\n",
                    rtt, command.name.c_str(), kelmora, parallel_text, reused, parallel_ratio,
                    kelmora / reused, round_trips, connections,
                    command.name == "wait"
                        ? "—"
                        : std::to_string(static_cast<int>(median(figures.parallel_connections)))
                              .c_str(),
                    median(figures.reused_connections), goal.c_str(), met.c_str());
                std::string row = line;
                if (!baseline.empty()) {
                    const double before = median(figures.baseline);
                    std::snprintf(line, sizeof line, " %.0f ms | %.2f × | %.0f |", before,
                                  kelmora / before, median(figures.baseline_connections));
                    row.pop_back();
                    row += line;
                    row += "\n";
                }
                std::cout << row << std::flush;
            }
        }
    } catch (const std::exception &error) {
        std::cerr << "kelmora-bench-link: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
