// kelmora-cli with a site profile: the built-in one printed and read back, and a site that moved
// its pages into another markup, read through a profile written for it.

#include "run_program.h"
#include "sample_content.h"
#include "site/text/escape.h"
#include "test_files.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsite::Outcome;

// What each command prints of the sample site, on a number with an empty content cell and
// line breaks, and on one with more than 20 messages.
const std::vector<std::vector<std::string>> commands = {
    {"numbers"},
    {"numbers", "--json"},
    {"messages", "85291234567"},
    {"messages", "--json", "16530021987"},
};

// Serves both markups from one server, each under its own paths. The profile alone therefore
// decides which pages a run reads, and the outputs can be compared directly.
class Profiles : public testing::Test {
protected:
    Profiles() {
        testsite::serve_sample_site(server_);
        testsite::serve_other_markup(server_);
    }

    // Starts the real program, with the test server as the site and the test CA as its certificate
    // file. An empty `profile` leaves KELMORA_PROFILE out of the settings instead of setting it to
    // an empty value.
    Outcome run(const std::vector<std::string> &args, const std::string &profile = "") const {
        std::vector<std::string> settings = {"KELMORA_SITE=" + server_.address(),
                                             "SSL_CERT_FILE=" + testsite::cert_path("ca.pem")};
        if (!profile.empty())
            settings.push_back("KELMORA_PROFILE=" + profile);
        return testsite::run_program(KELMORA_CLI_PATH, args, settings);
    }

    // Sorted because the order in which pages are requested is not fixed. Repeats are kept, so a
    // page fetched twice shows up.
    std::vector<std::string> paths_asked() const {
        std::vector<std::string> paths;
        for (const testsite::LoggedRequest &request : server_.requests())
            paths.push_back(request.target);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // check's JSON without what changes from run to run or names the profile.
    static nlohmann::json check_report(const Outcome &outcome) {
        // The at() calls throw when an entry is missing, so this needs a report that got as far as
        // the message page.
        nlohmann::json report = nlohmann::json::parse(outcome.out);
        report.erase("profile");
        for (nlohmann::json &page : report.at("pages")) {
            page.erase("seconds");
            page.erase("reading_seconds");
        }
        report.at("messages").erase("seconds");
        report.at("messages").erase("reading_seconds");
        return report;
    }

    testsite::ScratchDir dir_;
    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

TEST_F(Profiles, TheBuiltInProfilePrintedAndReadBackGivesTheOutputOfNoProfile) {
    const Outcome printed = run({"profile"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.err, "");
    // An ordered_json keeps the keys in the order they were printed, so dumping it again can be
    // compared with the output byte for byte.
    const nlohmann::ordered_json profile = nlohmann::ordered_json::parse(printed.out);
    EXPECT_EQ(profile.at("list_pages"),
              (std::vector<std::string>{"/dl/0.html", "/dl/1.html", "/dl/2.html"}));
    EXPECT_EQ(profile.at("message_page"), "/message/{number}.html");
    EXPECT_EQ(printed.out, profile.dump(2) + "\n");
    const std::string file = dir_.path() + "/builtin.json";
    // The file gets exactly what the program printed, so the test shows that this output is
    // accepted as a profile unchanged.
    testsite::write_file(file, printed.out);

    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const Outcome without = run(args);
        const Outcome with = run(args, file);
        // Requires success first, as two runs failing alike would also compare equal.
        EXPECT_EQ(without.status, 0);
        EXPECT_EQ(with.status, without.status);
        EXPECT_EQ(with.out, without.out);
        EXPECT_EQ(with.err, without.err);
    }
    // Kept out of the loop above because the times in its report differ between runs, so it is
    // compared without them.
    const Outcome without = run({"check", "--json"});
    const Outcome with = run({"check", "--json"}, file);
    EXPECT_EQ(with.status, 0) << with.out;
    EXPECT_EQ(check_report(with), check_report(without));
    // The comparison leaves "profile" out, so it is checked here: the path when a file is used,
    // null for the built-in one.
    EXPECT_EQ(nlohmann::json::parse(with.out).at("profile"), file);
    EXPECT_EQ(nlohmann::json::parse(without.out).at("profile"), nullptr);
}

TEST_F(Profiles, AnotherMarkupReadThroughItsProfileGivesTheOutputOfTheOriginal) {
    const std::string file = dir_.path() + "/other.json";
    testsite::write_file(file, sample::other_markup_profile());
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const Outcome original = run(args);
        // Has to stand between the two runs: the log would otherwise still hold the original
        // paths, and the check on the paths below would fail.
        server_.clear_requests();
        const Outcome other = run(args, file);
        EXPECT_EQ(original.status, 0);
        EXPECT_EQ(other.status, original.status);
        EXPECT_EQ(other.out, original.out);
        EXPECT_EQ(other.err, original.err);
        // Every page came from the other paths.
        for (const std::string &path : paths_asked())
            EXPECT_TRUE(path.rfind("/numbers?page=", 0) == 0 || path.rfind("/sms/", 0) == 0)
                << path;
    }
    // The log now holds only the last entry of `commands`, since each round clears it. A new last
    // entry there changes what is expected here.
    EXPECT_EQ(paths_asked(), (std::vector<std::string>{"/sms/16530021987"}));
    server_.clear_requests();
    run({"numbers"}, file);
    EXPECT_EQ(paths_asked(),
              (std::vector<std::string>{"/numbers?page=0", "/numbers?page=1", "/numbers?page=2"}));
}

// The README's example: the site moved its pages; check says so, and with a profile for the new
// pages says all is well again.
TEST_F(Profiles, CheckSaysLayoutForAMovedSiteAndOkThroughAProfileForIt) {
    // Replaces only the original list pages. The other markup keeps its paths, so the same server
    // also plays the site that the new profile describes.
    for (int n = 0; n < sample::page_count; ++n)
        server_.set(sample::list_page_path(n), {200, sample::moved_page_html(), "text/html", {}});
    const Outcome moved = run({"check"});
    EXPECT_EQ(moved.status, 4) << moved.out;
    // The leading line break ties the match to the start of a line.
    EXPECT_NE(moved.out.find("\nprofile: built-in\n"), std::string::npos) << moved.out;
    EXPECT_NE(moved.out.find("\nlayout: " + server_.address() + "/dl/0.html lists no number"),
              std::string::npos)
        << moved.out;

    // A name with a space and Chinese characters, to show that such a path reaches the program
    // whole.
    const std::string file = dir_.path() + "/站点 改版.json";
    testsite::write_file(dir_.path() + "/other.json", sample::other_markup_profile());
    testsite::copy_file(dir_.path() + "/other.json", file);
    // The setting is passed with double quotes around the path, and the output below must name the
    // file without them.
    const Outcome mended = run({"check"}, '"' + file + '"');
    EXPECT_EQ(mended.status, 0) << mended.out;
    EXPECT_NE(mended.out.find("\nprofile: " + file + "\n"), std::string::npos) << mended.out;
    EXPECT_NE(mended.out.find("\nlist page 2: " + server_.address() + "/numbers?page=2: HTTP 200"),
              std::string::npos)
        << mended.out;
    // The totals come from the sample content, so a change to it has to be carried over to this
    // line.
    EXPECT_NE(mended.out.find("\nok: 30 numbers on 3 list pages and 25 messages on " +
                              server_.address() + "/sms/16530021987, every list lined up\n"),
              std::string::npos)
        << mended.out;
}

// The profile's site is the default address, and KELMORA_SITE, when set, wins.
TEST_F(Profiles, TheProfilesSiteIsTheDefaultAndKelmoraSiteWins) {
    // Names nothing but the site. The output must equal that of the built-in profile, so keys left
    // out have to fall back to it.
    const std::string file = dir_.path() + "/site.json";
    testsite::write_file(file, "{\"site\": \"" + server_.address() + "\"}");
    // run() is not used for these, because it always sets KELMORA_SITE.
    const std::vector<std::string> trust = {"SSL_CERT_FILE=" + testsite::cert_path("ca.pem"),
                                            "KELMORA_PROFILE=" + file};
    const Outcome from_profile = testsite::run_program(KELMORA_CLI_PATH, {"numbers"}, trust);
    EXPECT_EQ(from_profile.status, 0) << from_profile.err;
    EXPECT_EQ(from_profile.out, run({"numbers"}).out);
    std::vector<std::string> elsewhere = trust;
    // Relies on nothing answering at port 1: the request must fail, and the address in the error
    // shows which setting was used.
    elsewhere.push_back("KELMORA_SITE=https://localhost:1");
    const Outcome overridden = testsite::run_program(KELMORA_CLI_PATH, {"numbers"}, elsewhere);
    EXPECT_EQ(overridden.status, 3);
    // Only the start is compared, since the reason after it depends on the system.
    EXPECT_EQ(overridden.err.rfind("kelmora-cli: GET https://localhost:1/dl/0.html: ", 0), 0u)
        << overridden.err;
}

// An expression that would count every element for each of 100,000 on a page is stopped by
// libxml2's operation limit, long before the request's 15 s, with the key named.
TEST_F(Profiles, ARunawayExpressionIsStoppedWithinThePagesTime) {
    // 50,000 paragraphs with a b in each make 100,000 elements. Counting them all once for each
    // comes to about 10,000,000,000 visits, a hundred times the limit of 100,000,000 named in the
    // error.
    std::string page = "<div>";
    for (int i = 0; i < 50'000; ++i)
        page += "<p><b>x</b></p>";
    server_.set("/large.html", {200, page + "</div>", "text/html", {}});
    const std::string file = dir_.path() + "/runaway.json";
    // The condition holds for every element, so nothing cuts the work short but the limit. The
    // profile lists a single page, which fixes the address in the message.
    testsite::write_file(
        file, R"({"list_pages": ["/large.html"], "numbers": "//*[count(//*) > 1]/@id"})");
    // Time is not measured; the exact error text shows that the limit ended the run and not the
    // request's timeout. Nothing may be printed on standard output, not even part of a list.
    const Outcome outcome = run({"numbers"}, file);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "kelmora-cli: GET " + server_.address() +
                               "/large.html: the profile's \"numbers\" was stopped after 100000000 "
                               "XPath operations on this page: the expression takes too long\n");
}

} // namespace
