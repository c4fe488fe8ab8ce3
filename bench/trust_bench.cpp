// kelmora-bench-trust [--runs N] [--cli PROGRAM]: the time of `kelmora-cli numbers`, a process
// each run, against the loopback sample site, with three kinds of trust:
//   ca-file   SSL_CERT_FILE naming the test CA alone, one certificate;
//   system    no SSL_CERT_FILE: the system's store;
//   bundle    SSL_CERT_FILE naming the system's bundle with the test CA added, 145 certificates.
// The system's store cannot trust the test CA, so the harness first moves into a mount namespace
// of its own (as root, or as root of a new user namespace) and mounts over the system's
// certificate directory a copy of it that holds the test CA as well, hashed as OpenSSL looks it
// up. The programs it starts see that directory; nothing outside the namespace does. Where no
// namespace can be made, the system row is left out and the JSON says why.
//
// The three kinds take turns in each run, in reversed order every other run, after one
// unmeasured run each. Prints JSON: the wall-clock and CPU times of every run and their medians.

#include "fd.h"
#include "sample_content.h"
#include "test_server.h"

#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// Where the system's certificates are: the directory that Debian's libcurl searches and that
// holds the bundle it reads.
const fs::path system_dir = "/etc/ssl/certs";
const fs::path system_bundle = system_dir / "ca-certificates.crt";

std::string read_whole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const fs::path &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void write_id_map(const char *file, const std::string &line) {
    std::ofstream out(file);
    out << line;
    out.close();
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + file);
}

// A mount namespace of this process's own. Must run before any thread starts.
void enter_private_mounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            throw std::runtime_error(std::string("no mount namespace: ") + std::strerror(errno));
        write_id_map("/proc/self/setgroups", "deny");
        write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(std::string("cannot make the mounts private: ") +
                                 std::strerror(errno));
}

// The name that OpenSSL's hashed-directory lookup gives the certificate `pem` in `dir`: its subject
// hash and the first suffix that no other certificate there has.
fs::path hashed_name(const fs::path &dir, const std::string &pem) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate)
        throw std::runtime_error("cannot read the test CA");
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx", X509_subject_name_hash(certificate.get()));
    for (int suffix = 0;; ++suffix) {
        const fs::path name = dir / (std::string(hash) + "." + std::to_string(suffix));
        if (!fs::exists(fs::symlink_status(name)))
            return name;
    }
}

// The system's certificate directory with the test CA added, mounted over the original.
void add_test_ca_to_system_store(const fs::path &copy, const std::string &ca_pem) {
    fs::create_directories(copy);
    for (const fs::directory_entry &entry : fs::directory_iterator(system_dir)) {
        const fs::path target = copy / entry.path().filename();
        if (entry.is_symlink())
            fs::copy_symlink(entry.path(), target);
        else if (entry.is_regular_file())
            fs::copy_file(entry.path(), target);
    }
    write_whole(copy / "kelmora-test-ca.pem", ca_pem);
    fs::create_symlink("kelmora-test-ca.pem", hashed_name(copy, ca_pem));
    if (mount(copy.c_str(), system_dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot mount over " + system_dir.string() + ": " +
                                 std::strerror(errno));
}

struct Sample {
    double wall_ms;
    double cpu_ms;
};

struct Kind {
    std::string name;
    std::optional<std::string> ca_file; // SSL_CERT_FILE, or none for the system's store
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;
};

double ms_of(const timeval &time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// One `kelmora-cli numbers`; its output must list every listing of the sample site.
Sample run_once(const std::string &cli, const std::string &site, const Kind &kind) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "SSL_CERT_FILE=", 14) != 0 &&
            std::strncmp(*entry, "KELMORA_SITE=", 13) != 0)
            variables.emplace_back(*entry);
    variables.push_back("KELMORA_SITE=" + site);
    if (kind.ca_file)
        variables.push_back("SSL_CERT_FILE=" + *kind.ca_file);
    std::vector<char *> env;
    for (std::string &variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    char command[] = "numbers";
    char *argv[] = {const_cast<char *>(cli.c_str()), command, nullptr};

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + cli + ": " + std::strerror(failed));
    write_end.reset();

    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(read_end.get(), buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    const auto ended = std::chrono::steady_clock::now();

    const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines != sample::listings().size())
        throw std::runtime_error("kelmora-cli numbers (" + kind.name + ") failed: status " +
                                 std::to_string(status) + ", " + std::to_string(lines) + " lines");
    return {std::chrono::duration<double, std::milli>(ended - started).count(),
            ms_of(usage.ru_utime) + ms_of(usage.ru_stime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int certificates_in(const std::string &pem) {
    int count = 0;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    return count;
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 21;
    std::string cli = KELMORA_BENCH_CLI;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) {
            cli = argv[++i];
        } else {
            std::cerr << "usage: kelmora-bench-trust [--runs N] [--cli PROGRAM]\n";
            return 2;
        }
    }

    nlohmann::json report;
    report["runs"] = runs;
    try {
        const std::string ca_pem = read_whole(testsite::cert_path("ca.pem"));
        char scratch_name[] = "/tmp/kelmora-bench-trust-XXXXXX";
        if (!mkdtemp(scratch_name))
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        const fs::path scratch = scratch_name;
        struct Remove {
            fs::path path;
            ~Remove() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } remove{scratch};

        const std::string bundle_pem = read_whole(system_bundle) + ca_pem;
        const fs::path bundle = scratch / "bundle.pem";
        write_whole(bundle, bundle_pem);

        std::vector<Kind> kinds{{"ca-file", testsite::cert_path("ca.pem"), {}, {}}};
        try {
            enter_private_mounts();
            add_test_ca_to_system_store(scratch / "certs", ca_pem);
            kinds.push_back({"system", std::nullopt, {}, {}});
        } catch (const std::exception &error) {
            report["system_left_out"] = error.what();
        }
        kinds.push_back({"bundle", bundle.string(), {}, {}});
        report["bundle_certificates"] = certificates_in(bundle_pem);

        testsite::Server server(testsite::cert_path("localhost.pem"),
                                testsite::cert_path("localhost.key"));
        testsite::serve_sample_site(server);
        const std::string site = server.address();

        for (const Kind &kind : kinds)
            run_once(cli, site, kind);
        for (int run = 0; run < runs; ++run) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                Kind &kind = kinds[run % 2 ? kinds.size() - 1 - k : k];
                const Sample sample = run_once(cli, site, kind);
                kind.wall_ms.push_back(sample.wall_ms);
                kind.cpu_ms.push_back(sample.cpu_ms);
            }
        }
        for (const Kind &kind : kinds)
            report["kinds"].push_back({{"name", kind.name},
                                       {"wall_ms", kind.wall_ms},
                                       {"cpu_ms", kind.cpu_ms},
                                       {"median_wall_ms", median(kind.wall_ms)},
                                       {"median_cpu_ms", median(kind.cpu_ms)}});
    } catch (const std::exception &error) {
        std::cerr << "kelmora-bench-trust: " << error.what() << "\n";
        return 1;
    }
    std::cout << report.dump(2) << "\n";
    return 0;
}
