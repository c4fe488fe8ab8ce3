// The kelmora program refuses bad settings at start-up: one line on standard error and status 2,
// promptly, with no window and no request.

#include "bad_ca_files.h"
#include "run_program.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class StartUp : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "kelmora-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A window that opens would run until it is closed: it is killed after ten seconds.
    void expect_refused(const std::vector<std::string> &settings, const std::string &part) {
        const testsite::Outcome outcome = testsite::run_program(KELMORA_PATH, {}, settings, 10s);
        EXPECT_FALSE(outcome.killed) << "the window opened";
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("kelmora: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(part), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_TRUE(server_.requests().empty());
    }

    std::string dir_;
    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

TEST_F(StartUp, BadCaFilesAreRefused) {
    for (const testsite::BadCaFile &bad : testsite::make_bad_ca_files(dir_)) {
        SCOPED_TRACE(bad.name);
        expect_refused({"KELMORA_SITE=" + server_.address(), "SSL_CERT_FILE=" + bad.path},
                       "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason);
    }
}

TEST_F(StartUp, ASiteWithALineBreakIsQuotedOnOneLine) {
    expect_refused({"KELMORA_SITE=" + server_.address() + "\n",
                    "SSL_CERT_FILE=" + testsite::cert_path("ca.pem")},
                   "\"" + server_.address() + "\\n\"");
}

} // namespace
