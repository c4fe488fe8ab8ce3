#pragma once

// Checks that one of our programs refuses bad settings at start-up, as the site address is
// refused: status 2, nothing on standard output, one line on standard error, and no request.

#include "bad_ca_files.h"
#include "bad_profiles.h"
#include "run_program.h"
#include "test_files.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsite {

class RefusedSettings : public testing::Test {
protected:
    // `program` with `args`; its messages begin with `prefix`, such as "kelmora: ".
    RefusedSettings(std::string program, std::vector<std::string> args, std::string prefix)
        : program_(std::move(program)), args_(std::move(args)), prefix_(std::move(prefix)) {}

    // A program that does not stop, such as a window that opened, is killed after ten seconds.
    void expect_refused(const std::vector<std::string> &settings, const std::string &part) const {
        const Outcome outcome = run_program(program_, args_, settings, std::chrono::seconds(10));
        EXPECT_FALSE(outcome.killed) << "still running after ten seconds";
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind(prefix_, 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(part), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_TRUE(server_.requests().empty());
    }

    void expect_bad_ca_files_refused() const {
        for (const BadCaFile &bad : make_bad_ca_files(dir_.path())) {
            SCOPED_TRACE(bad.name);
            expect_refused({"KELMORA_SITE=" + server_.address(), "SSL_CERT_FILE=" + bad.path},
                           "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason);
        }
    }

    void expect_bad_profiles_refused() const {
        for (const BadProfile &bad : make_bad_profiles(dir_.path())) {
            SCOPED_TRACE(bad.name);
            expect_refused({"KELMORA_SITE=" + server_.address(),
                            "SSL_CERT_FILE=" + cert_path("ca.pem"), "KELMORA_PROFILE=" + bad.path},
                           "KELMORA_PROFILE \"" + bad.path + "\"" +
                               (bad.part.rfind("key", 0) == 0 ? ": " : " ") + bad.part);
        }
    }

    // Each message names the variable it is about, and shows a Windows path with its backslashes
    // as typed.
    void expect_variables_named() const {
        const std::string windows = "C:\\Users\\张伟\\证书\\缺少.pem";
        expect_refused({"KELMORA_SITE=" + server_.address() + "/"},
                       "KELMORA_SITE \"" + server_.address() + "/\" must have no path");
        expect_refused({"KELMORA_SITE=" + server_.address(), "SSL_CERT_FILE=\"" + windows + "\""},
                       "SSL_CERT_FILE \"" + windows + "\" cannot be read");
        const std::string profile = "C:\\Users\\张伟\\站点\\缺少.json";
        expect_refused({"KELMORA_SITE=" + server_.address(), "KELMORA_PROFILE=\"" + profile + "\""},
                       "KELMORA_PROFILE \"" + profile + "\" cannot be read");
    }

    // The site address ends in a line break, which the message shows escaped.
    void expect_line_break_quoted() const {
        expect_refused(
            {"KELMORA_SITE=" + server_.address() + "\n", "SSL_CERT_FILE=" + cert_path("ca.pem")},
            "\"" + server_.address() + "\\n\"");
    }

private:
    std::string program_;
    std::vector<std::string> args_;
    std::string prefix_;
    ScratchDir dir_;
    Server server_{cert_path("localhost.pem"), cert_path("localhost.key")};
};

} // namespace testsite
