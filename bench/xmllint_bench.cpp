// kelmora-bench-xmllint [--runs N] [--cli PROGRAM]: kelmora-cli (this build's, or PROGRAM) beside
// libxml2's own command-line parser, `xmllint --html --noout`, on the same pages, from a loopback
// HTTPS server that sends each page with its Content-Length:
//   - `kelmora-cli numbers` on three list pages of 900 listings, fetch and start-up included,
//     against xmllint parsing the three files, in instructions (valgrind --tool=callgrind, the
//     whole process, the median of three runs);
//   - `kelmora-cli messages` on an 8 MiB message page of one message against xmllint on the
//     file: peak resident memory (/usr/bin/time -f %M, the median of N runs, 5 unless told) and
//     peak heap (valgrind --tool=massif);
//   - `kelmora-cli messages --json` beside `kelmora-cli messages` on that page, the one-time
//     codes found included, in instructions (callgrind) and wall time (the median of N runs);
//   - and, on the sample site's list pages, `kelmora-cli numbers` trusting the system's bundle
//     with the test CA added (145 certificates) against a one-certificate CA file, in
//     instructions.
// OpenSSL runs on its own defaults, as on a machine without settings of its own: a machine's
// settings may put a slower key exchange first (P-384 before X25519), which adds tens of
// millions of instructions to the handshakes and none to the work on the pages. One more row gives
// `numbers` on the machine's own settings, without a goal.
// Prints the rows of a Markdown table. Linux only; needs valgrind, xmllint and /usr/bin/time.

#include "bench_pages.h"
#include "sample_content.h"
#include "test_certs.h"
#include "test_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string number = "16530021987";

// The sample site's message page with one message of about 8 MiB in place of its rows: the page
// itself stays within the 8 MiB that a page is read up to.
std::string long_message_page() {
    const std::string page = sample::message_page_html(number);
    const std::size_t rows = page.find("<tr><td>" + number);
    const std::size_t end = page.find("</tbody>");
    if (rows == std::string::npos || end == std::string::npos)
        throw std::runtime_error("the sample message page has no rows");
    const std::string row_start = "<tr><td>" + number + "</td><td>";
    const std::string row_end = "</td><td>2026-12-18 08:29:47</td></tr>\n";
    const std::string unit = "【京东】验证码：479306，您正在登录京东账号，请勿将验证码告诉他人。 "
                             "Use 712889 as your code. ";
    std::string html = page.substr(0, rows) + row_start;
    const std::size_t limit = (8u << 20) - (page.size() - end) - row_end.size();
    while (html.size() + unit.size() <= limit)
        html += unit;
    return html + row_end + page.substr(end);
}

void write_file(const fs::path &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command line, its output thrown away; throws when it fails.
void run(const std::string &command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// The instructions that callgrind counted in the whole of `command`, the median of three runs:
// a program that waits on the network runs its loops a few more times or fewer from run to run.
// `environment` goes before the command line, to set or unset variables for it.
double instructions(const fs::path &scratch, const std::string &command,
                    const std::string &environment = {}) {
    const fs::path out = scratch / "callgrind.out";
    std::vector<double> counts;
    for (int i = 0; i < 3; ++i) {
        run(environment + "valgrind --tool=callgrind --callgrind-out-file=" + out.string() + " " +
            command);
        const std::string text = read_file(out);
        const std::size_t before = counts.size();
        for (const std::string key : {"\nsummary: ", "\ntotals: "})
            if (const std::size_t at = text.find(key);
                at != std::string::npos && counts.size() == before)
                counts.push_back(std::stod(text.substr(at + key.size())));
        if (counts.size() == before)
            throw std::runtime_error("no totals from callgrind for " + command);
    }
    std::sort(counts.begin(), counts.end());
    return counts[1];
}

// The median of `runs` peaks of resident memory of `command`, in kB.
double resident_kb(const fs::path &scratch, const std::string &command, int runs) {
    std::vector<double> peaks;
    const fs::path out = scratch / "time.out";
    for (int i = 0; i < runs; ++i) {
        run("/usr/bin/time -f %M -o " + out.string() + " " + command);
        peaks.push_back(std::stod(read_file(out)));
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

// The median of `runs` wall times of `command`, in milliseconds.
double wall_ms(const std::string &command, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run(command);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The largest heap that massif saw `command` hold, in bytes.
double heap_bytes(const fs::path &scratch, const std::string &command) {
    const fs::path out = scratch / "massif.out";
    run("valgrind --tool=massif --massif-out-file=" + out.string() + " " + command);
    const std::string text = read_file(out);
    double most = 0;
    const std::string key = "mem_heap_B=";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        most = std::max(most, std::stod(text.substr(at + key.size())));
    return most;
}

const fs::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";

int certificates(const fs::path &bundle) {
    const std::string text = read_file(bundle);
    int count = 0;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1))
        ++count;
    return count;
}

void row(const std::string &what, double kelmora, double xmllint, const std::string &unit,
         double goal) {
    const double ratio = kelmora / xmllint;
    std::printf("| %s | %.1f %s | %.1f %s | %.3f × | ≤ %.2f × | %s |\n", what.c_str(), kelmora,
                unit.c_str(), xmllint, unit.c_str(), ratio, goal,
                ratio <= goal ? "met" : "**missed**");
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 5;
    std::string cli = KELMORA_BENCH_CLI;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (i + 1 < argc && option == "--cli") {
            cli = argv[i + 1];
        } else {
            std::cerr << "usage: kelmora-bench-xmllint [--runs N] [--cli PROGRAM]\n";
            return 2;
        }
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("kelmora-bench-xmllint." + std::to_string(getpid()));
    try {
        fs::create_directories(scratch);
        const char *const machine_settings = std::getenv("OPENSSL_CONF");
        const std::string on_machine_settings =
            machine_settings ? "OPENSSL_CONF='" + std::string(machine_settings) + "' "
                             : "env -u OPENSSL_CONF ";
        write_file(scratch / "openssl.cnf", "");
        setenv("OPENSSL_CONF", (scratch / "openssl.cnf").c_str(), 1);
        testsite::Server server(testsite::cert_path("localhost.pem"),
                                testsite::cert_path("localhost.key"));
        std::string files;
        for (int page = 0; page < 3; ++page) {
            const std::string html = benchpages::list_page_html(900, 900 * page);
            const fs::path file = scratch / ("list" + std::to_string(page) + ".html");
            write_file(file, html);
            files += " " + file.string();
            server.set("/dl/" + std::to_string(page) + ".html", {200, html});
        }
        const std::string message = long_message_page();
        const fs::path message_file = scratch / "message.html";
        write_file(message_file, message);
        server.set("/message/" + number + ".html", {200, message});
        setenv("KELMORA_SITE", server.address().c_str(), 1);
        setenv("SSL_CERT_FILE", testsite::cert_path("ca.pem").c_str(), 1);

        const std::string xmllint = "xmllint --html --noout ";
        const double xmllint_lists = instructions(scratch, xmllint + files);
        row("`kelmora-cli numbers` on three 900-listing pages, instructions (callgrind)",
            instructions(scratch, cli + " numbers") / 1e6, xmllint_lists / 1e6, "M", 0.85);
        const double on_machine = instructions(scratch, cli + " numbers", on_machine_settings);
        std::printf("| the same on this machine's own OpenSSL settings | %.1f M | %.1f M | %.3f × "
                    "| | |\n",
                    on_machine / 1e6, xmllint_lists / 1e6, on_machine / xmllint_lists);
        const std::string messages = cli + " messages " + number;
        row("`kelmora-cli messages` on an 8 MiB message page, peak resident (median of " +
                std::to_string(runs) + ")",
            resident_kb(scratch, messages, runs) / 1024,
            resident_kb(scratch, xmllint + message_file.string(), runs) / 1024, "MiB", 2.5);
        row("`kelmora-cli messages` on an 8 MiB message page, peak heap (massif)",
            heap_bytes(scratch, messages) / (1 << 20),
            heap_bytes(scratch, xmllint + message_file.string()) / (1 << 20), "MiB", 2.5);
        row("`kelmora-cli messages --json` beside `kelmora-cli messages` on the 8 MiB message "
            "page, instructions (callgrind)",
            instructions(scratch, messages + " --json") / 1e6,
            instructions(scratch, messages) / 1e6, "M", 1.30);
        // Beside the instructions, what they come to; a busy machine swings it.
        row("`kelmora-cli messages --json` beside `kelmora-cli messages` on the 8 MiB message "
            "page, wall time (median of " +
                std::to_string(runs) + ")",
            wall_ms(messages + " --json", runs), wall_ms(messages, runs), "ms", 1.30);

        // The certificates' cost, on the sample site's small list pages, where it shows.
        testsite::Server sample_site(testsite::cert_path("localhost.pem"),
                                     testsite::cert_path("localhost.key"));
        for (int page = 0; page < 3; ++page)
            sample_site.set("/dl/" + std::to_string(page) + ".html",
                            {200, sample::list_page_html(page)});
        const fs::path bundle = scratch / "bundle.pem";
        write_file(bundle, read_file(system_bundle) + read_file(testsite::cert_path("ca.pem")));
        setenv("KELMORA_SITE", sample_site.address().c_str(), 1);
        setenv("SSL_CERT_FILE", bundle.c_str(), 1);
        const double with_bundle = instructions(scratch, cli + " numbers");
        setenv("SSL_CERT_FILE", testsite::cert_path("ca.pem").c_str(), 1);
        const double with_one = instructions(scratch, cli + " numbers");
        row("`kelmora-cli numbers` with a " + std::to_string(certificates(bundle)) +
                "-certificate SSL_CERT_FILE, instructions (callgrind), beside a one-certificate "
                "file",
            with_bundle / 1e6, with_one / 1e6, "M", 1.2);
    } catch (const std::exception &error) {
        std::cerr << "kelmora-bench-xmllint: " << error.what() << "\n";
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
