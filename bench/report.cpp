// kelmora-bench-report PARSE.json COLLECT.json WINDOW.json STARTUP.json TRUST.json: the one table
// of scripts/bench.sh, in Markdown, each figure beside its goal. The first three files are Google
// Benchmark's JSON output (medians of the repetitions where there are some), the last two
// kelmora-bench-startup's and kelmora-bench-trust's.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace {

// Throws when the file can't be opened, and json::parse throws on malformed text; main turns
// either into a message and exit status 1.
json read_file(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return json::parse(in);
}

// The run of a benchmark by its run name: the median of its repetitions, else its only run.
const json &run(const json &results, const std::string &name) {
    // Points into `results`, as does the returned reference, so the caller must keep that json
    // alive while using the entry.
    const json *single = nullptr;
    for (const json &entry : results.at("benchmarks")) {
        // run_name is the same for the repetitions and their aggregates, while an aggregate's own
        // name has a suffix such as _median. An entry without the key compares as "" and is passed
        // over.
        if (entry.value("run_name", "") != name)
            continue;
        // A median wins as soon as it is met, even when single repetitions came before it.
        if (entry.value("run_type", "") == "aggregate" &&
            entry.value("aggregate_name", "") == "median")
            return entry;
        // Only the first single run is kept, as the fallback when no median follows.
        if (entry.value("run_type", "") == "iteration" && !single)
            single = &entry;
    }
    if (!single)
        throw std::runtime_error("no result for " + name);
    // A run ended by SkipWithError has no time worth a row, so its message stops the report.
    if (single->contains("error_message"))
        throw std::runtime_error(name + ": " + single->at("error_message").get<std::string>());
    return *single;
}

// Converts real_time by the entry's own time_unit, so benchmarks registered with different units
// can be compared: 2,500,000 ns and 2,500 us both give 2.5.
double milliseconds(const json &entry) {
    const std::string unit = entry.at("time_unit");
    const double time = entry.at("real_time");
    if (unit == "ns")
        return time / 1e6;
    if (unit == "us")
        return time / 1e3;
    if (unit == "ms")
        return time;
    // Seconds, the unit left over: 0.02 becomes 20 ms.
    return time * 1e3;
}

// The pattern must hold exactly one conversion for a double, such as %.1f. Text beyond 63 bytes is
// cut off; the longest pattern here, the certificate bundle's, gives 56 with a three-digit count.
std::string format(const char *pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Returns a reference into `startup`, which must outlive it. The name has to match exactly.
const json &program(const json &startup, const std::string &name) {
    for (const json &entry : startup.at("programs"))
        if (entry.at("name") == name)
            return entry;
    throw std::runtime_error("no start-up result for " + name);
}

// The median wall-clock time of `kelmora-cli numbers` with one kind of trust; -1 when the run
// left that kind out.
double trust_median(const json &trust, const std::string &kind) {
    for (const json &entry : trust.at("kinds"))
        if (entry.at("name") == kind)
            return entry.at("median_wall_ms");
    // Only the system store may be absent, and only if the file says that it was left out. A time
    // can't be negative, so -1 can't be mistaken for one.
    if (kind == "system" && trust.contains("system_left_out"))
        return -1;
    throw std::runtime_error("no trust result for " + kind);
}

// Cells are written as given, so they must hold no `|` or line break. `met` changes only the last
// column, not the exit status.
void row(const std::string &figure, const std::string &kelmora, const std::string &reference,
         const std::string &result, const std::string &goal, bool met) {
    std::cout << "| " << figure << " | " << kelmora << " | " << reference << " | " << result
              << " | " << goal << " | " << (met ? "met" : "**missed**") << " |\n";
}

// MB means 10^6 bytes, not MiB: 1,048,576 bytes in 10 ms are 104.9 MB/s.
double megabytes_per_second(const json &entry) {
    return entry.at("bytes_per_second").get<double>() / 1e6;
}

// Kelmora's rate beside libxml2's tree parser alone on the same page, when there is a reference.
void parse_row(const json &parse, const std::string &name, const std::string &reference,
               const std::string &figure) {
    const json &entry = run(parse, name);
    const double rate = megabytes_per_second(entry);
    const std::string kelmora =
        format("%.1f MB/s", rate) + format(" (%.3f ms a page)", milliseconds(entry));
    // With nothing to compare to, the goal is an absolute rate: at 50 MB/s a 1 MiB page takes
    // about 21 ms.
    if (reference.empty()) {
        row(figure, kelmora, "—", "—", "≥ 50 MB/s", rate >= 50);
        return;
    }
    const json &alone = run(parse, reference);
    // Times are compared, so lower is better: 1.05 ms beside the parser's 1.00 ms gives 1.05 × and
    // meets the goal, 1.12 ms misses it.
    const double ratio = milliseconds(entry) / milliseconds(alone);
    row(figure, kelmora,
        format("%.1f MB/s", megabytes_per_second(alone)) +
            format(" (%.3f ms, libxml2's tree parser alone)", milliseconds(alone)),
        format("%.2f ×", ratio) + " the parser's time", "≤ 1.10 ×", ratio <= 1.10);
}

} // namespace

int main(int argc, char *argv[]) {
    // The program's name and five paths. Wrong usage exits with 2, a failure while reporting with
    // 1.
    if (argc != 6) {
        std::cerr << "usage: kelmora-bench-report PARSE.json COLLECT.json WINDOW.json "
                     "STARTUP.json TRUST.json\n";
        return 2;
    }
    try {
        // All five files are parsed before the first output, so an unreadable one leaves no half
        // table on stdout.
        const json parse = read_file(argv[1]);
        const json collect = read_file(argv[2]);
        const json window = read_file(argv[3]);
        const json startup = read_file(argv[4]);
        const json trust = read_file(argv[5]);

        std::cout << "| Figure | Kelmora | Reference | Ratio | Goal | |\n"
                  << "|---|---|---|---|---|---|\n";

        // Looked up here for its listings counter, which the row's title quotes; parse_row finds
        // the same entry again for the times.
        const json &big = run(parse, "BM_ListPageAtTheCap");
        parse_row(parse, "BM_ListPage10", "BM_ParserAlone_ListPage10",
                  "Parse + reading, list page (10 listings)");
        parse_row(parse, "BM_ListPageAtTheCap", "BM_ParserAlone_ListPageAtTheCap",
                  "Parse + reading, list page of " +
                      format("%.0f", big.at("listings").get<double>()) +
                      " listings (the most a page may hold)");
        parse_row(parse, "BM_MessagePage25", "BM_ParserAlone_MessagePage25",
                  "Parse + reading, page of 25 messages");
        parse_row(parse, "BM_DecodeGbk1MiB", "", "Charset decoding, 1 MiB GBK page");
        // Google Benchmark adds /real_time to the name of a benchmark that is measured by
        // wall-clock time, and run() needs the whole name.
        const double site = milliseconds(run(collect, "BM_CollectSite/real_time"));
        const double curl_parser =
            milliseconds(run(collect, "BM_CollectBareCurlAndParser/real_time"));
        row("Collection of the 3 list pages, loopback HTTPS", format("%.2f ms", site),
            format("%.2f ms", curl_parser) + " (bare libcurl and libxml2's parse)",
            format("%.3f ×", site / curl_parser), "≤ 1.03 ×", site / curl_parser <= 1.03);
        // Kept until the table is complete, since a line of prose between the rows would end the
        // Markdown table.
        const double curl = milliseconds(run(collect, "BM_CollectBareCurl/real_time"));
        const std::string floor_note =
            "\nFor reference: bare libcurl alone, without the parse, fetches the same pages in " +
            format("%.2f ms", curl) + ".";

        // The base of both trust rows. It has no "left out" case, so a file without it stops the
        // report.
        const double one_certificate = trust_median(trust, "ca-file");
        const auto trust_row = [&](const std::string &kind, const std::string &figure,
                                   double goal) {
            const double ms = trust_median(trust, kind);
            // The mark for a kind left out: the row gives the reason, counts as missed, and
            // returns before a ratio is made of -1.
            if (ms < 0) {
                row(figure, "not measured: " + trust.value("system_left_out", std::string()), "—",
                    "—", format("≤ %.1f ×", goal), false);
                return;
            }
            // For example, 120 ms beside 100 ms gives 1.20 ×, within the system store's 1.3.
            row(figure + format(" (median of %.0f runs)", trust.at("runs").get<double>()),
                format("%.1f ms", ms),
                format("%.1f ms", one_certificate) + " (a one-certificate CA file)",
                format("%.2f ×", ms / one_certificate), format("≤ %.1f ×", goal),
                ms / one_certificate <= goal);
        };
        trust_row("system", "kelmora-cli numbers with the system's store", 1.3);
        trust_row("bundle",
                  format("kelmora-cli numbers with a %.0f-certificate SSL_CERT_FILE",
                         trust.at("bundle_certificates").get<double>()),
                  2.0);

        const json &small_fill = run(window, "BM_WindowCollect/10/real_time");
        const json &large_fill = run(window, "BM_WindowCollect/1000/real_time");
        const double small_ms = milliseconds(small_fill);
        const double large_ms = milliseconds(large_fill);
        const double small_rows = small_fill.at("rows");
        const double large_rows = large_fill.at("rows");
        // 1000 rows are 100 times 10, so a ratio of at most 100 means that the time per row
        // doesn't grow with the table. In the per-row figures, 50 ms over 1000 rows are 50 µs
        // each.
        row("Window collection, offscreen, " + format("%.0f", large_rows) + " rows",
            format("%.1f ms", large_ms) + format(" (%.1f µs/row)", large_ms * 1e3 / large_rows),
            format("%.1f ms", small_ms) + format(" for %.0f rows", small_rows) +
                format(" (%.1f µs/row)", small_ms * 1e3 / small_rows),
            format("%.1f ×", large_ms / small_ms), "≤ 100 ×", large_ms / small_ms <= 100);

        // One reference for both passes of the loop below and for the closing note.
        const json &qt = program(startup, "Qt window");
        const double qt_ms = qt.at("median_startup_ms");
        const double qt_mib = qt.at("median_peak_rss_mib");
        const std::string runs = format("%.0f runs", startup.at("runs").get<double>());
        // The first pair spells out its type because the bare braces of the second can't supply
        // one for the list. The first member must equal a program name in the start-up file.
        for (const auto &[name, how] :
             {std::pair<std::string, std::string>{"kelmora", "without SSL_CERT_FILE"},
              {"kelmora with the system's bundle",
               "with SSL_CERT_FILE naming the system's bundle"}}) {
            const json &kelmora = program(startup, name);
            const double kelmora_ms = kelmora.at("median_startup_ms");
            row("Start-up to window shown, " + how + " (median of " + runs + ")",
                format("%.1f ms", kelmora_ms), format("%.1f ms", qt_ms) + " (the same Qt window)",
                format("%.2f ×", kelmora_ms / qt_ms), "≤ 1.25 ×", kelmora_ms / qt_ms <= 1.25);
            const double kelmora_mib = kelmora.at("median_peak_rss_mib");
            // Memory is judged by difference, unlike time: 95 MiB beside 88 MiB shows as +7.0 MiB
            // and meets the goal.
            row("Peak resident memory at window shown, " + how, format("%.1f MiB", kelmora_mib),
                format("%.1f MiB", qt_mib) + " (the same Qt window)",
                format("%+.1f MiB", kelmora_mib - qt_mib), "≤ +10 MiB", kelmora_mib - qt_mib <= 10);
        }

        // The note starts with a line break, which leaves the blank line that closes the table.
        std::cout << floor_note << "\n";
        const json &linked = program(startup, "Qt window linked");
        const double linked_ms = linked.at("median_startup_ms");
        const double linked_mib = linked.at("median_peak_rss_mib");
        std::cout << "The same Qt window linked with libcurl and libxml2, unused, starts in "
                  << format("%.1f ms", linked_ms) << format(" (%.2f ×)", linked_ms / qt_ms)
                  << " at " << format("%.1f MiB", linked_mib)
                  << format(" (%+.1f MiB)", linked_mib - qt_mib) << ".\n";
    } catch (const std::exception &error) {
        // Missing keys and values of the wrong type arrive here too, as json exceptions. Rows
        // already printed stay on stdout, so the exit status tells whether the table is whole.
        std::cerr << "kelmora-bench-report: " << error.what() << "\n";
        return 1;
    }
    // Also the status when goals were missed; only the table shows that.
    return 0;
}
