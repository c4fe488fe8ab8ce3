// kelmora-cli refuses bad settings before any request: one line on standard error, status 2.

#include "bad_ca_files.h"
#include "run_program.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class BadSettings : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "kelmora-bad-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs `numbers` with the settings and checks that it was refused, naming `part`.
    void expect_refused(const std::vector<std::string> &settings, const std::string &part) {
        const testsite::Outcome outcome =
            testsite::run_program(KELMORA_CLI_PATH, {"numbers"}, settings);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("kelmora-cli: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(part), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_TRUE(server_.requests().empty());
    }

    std::string dir_;
    testsite::Server server_{testsite::cert_path("localhost.pem"),
                             testsite::cert_path("localhost.key")};
};

TEST_F(BadSettings, CaFilesAreRefusedAtStartUp) {
    for (const testsite::BadCaFile &bad : testsite::make_bad_ca_files(dir_)) {
        SCOPED_TRACE(bad.name);
        expect_refused({"KELMORA_SITE=" + server_.address(), "SSL_CERT_FILE=" + bad.path},
                       "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason);
    }
}

TEST_F(BadSettings, ASiteWithALineBreakIsQuotedOnOneLine) {
    expect_refused({"KELMORA_SITE=" + server_.address() + "\n/x",
                    "SSL_CERT_FILE=" + testsite::cert_path("ca.pem")},
                   "\"" + server_.address() + "\\n/x\"");
}

} // namespace
