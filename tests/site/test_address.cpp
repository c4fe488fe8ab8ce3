#include "scoped_env.h"
#include "site/base/error.h"
#include "site/client.h"
#include "site/net/address.h"
#include "site_error.h"
#include "test_certs.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

class AcceptedAddress : public testing::TestWithParam<std::string> {};

TEST_P(AcceptedAddress, IsReturnedUnchanged) {
    EXPECT_EQ(site::check_site_address(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AcceptedAddress,
    testing::Values("https://localhost", "https://localhost:8443", "https://sms.example.com",
                    "https://a-b.example:443", "https://xn--fiqs8s.example",
                    "https://127.0.0.1:8443", "https://[::1]", "https://[::1]:8443",
                    "https://[2001:db8::1]:65535", "https://[::ffff:127.0.0.1]:1",
                    "https://[1:2:3:4:5:6:7:8]", "https://[FE80::a:B]", "https://[::]"));

class RefusedAddress : public testing::TestWithParam<std::string> {};

TEST_P(RefusedAddress, ThrowsNamingTheAddress) {
    try {
        site::check_site_address(GetParam());
        ADD_FAILURE() << "accepted " << GetParam();
    } catch (const site::Error &error) {
        EXPECT_NE(std::string(error.what()).find("\"" + GetParam() + "\""), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddress,
    testing::Values("", "https://", "http://localhost", "ftp://localhost", "https:/localhost",
                    " https://localhost", "https://localhost/", "https://localhost:8443/",
                    "https://localhost/dl", "https://localhost?page=0", "https://localhost#top",
                    "https://user@localhost", "https://user:secret@localhost",
                    "https://localhost:", "https://localhost:0", "https://localhost:65536",
                    "https://localhost:84a3", "https://localhost ", "https://local host",
                    "https://-sms.example", "https://sms..example", "https://::1", "https://[::1",
                    "https://[::1]8443", "https://[::1]:", "https://[]", "https://[gg::1]",
                    "https://[::1]/", "https://[:::]", "https://[1:2:3:4:5:6:7:8:9]",
                    "https://[::1.]", "https://[1.2.3.4:]", "https://[1.2.3.4]",
                    "https://[::1%25eth0]", "https://[fe80::1%eth0]:8443", "https://[1::2::3]",
                    "https://[::12345]", "https://[::256.0.0.1]", "https://user@[::1]"));

struct RefusalCase {
    std::string address;
    std::string message; // the whole message
    site::SettingProblem problem;
};

void PrintTo(const RefusalCase &item, std::ostream *out) {
    *out << testing::PrintToString(item.address);
}

class RefusalMessage : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalMessage, NamesTheSettingAndSaysWhatIsWrongOnOneLine) {
    try {
        site::check_site_address(GetParam().address);
        ADD_FAILURE() << "accepted";
    } catch (const site::SettingError &error) {
        EXPECT_EQ(error.what(), GetParam().message);
        EXPECT_EQ(error.variable(), "KELMORA_SITE");
        EXPECT_EQ(error.problem(), GetParam().problem);
        EXPECT_EQ(error.failure(), site::Failure::setting);
    }
}

// Control characters are escaped inside the quotes; backslashes and quotes stay as typed.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusalMessage,
    testing::Values(
        RefusalCase{"https://user@localhost",
                    "KELMORA_SITE \"https://user@localhost\" must have no user name or password",
                    site::SettingProblem::has_user},
        RefusalCase{"https://user:secret@[::1]:8443",
                    "KELMORA_SITE \"https://user:secret@[::1]:8443\" must have no user name or "
                    "password",
                    site::SettingProblem::has_user},
        RefusalCase{"https://localhost:47443/",
                    "KELMORA_SITE \"https://localhost:47443/\" must have no path, query or "
                    "trailing slash",
                    site::SettingProblem::has_path},
        RefusalCase{"https://[:::]", "KELMORA_SITE \"https://[:::]\" has a malformed IPv6 literal",
                    site::SettingProblem::bad_host},
        RefusalCase{"https://[::1]8443",
                    "KELMORA_SITE \"https://[::1]8443\" has text after the host",
                    site::SettingProblem::bad_host},
        RefusalCase{"https://localhost:8443\n",
                    "KELMORA_SITE \"https://localhost:8443\\n\" has an invalid port",
                    site::SettingProblem::bad_port},
        RefusalCase{"https://local\nhost\r\t",
                    "KELMORA_SITE \"https://local\\nhost\\r\\t\" has no valid host name",
                    site::SettingProblem::bad_host},
        RefusalCase{"https://\x1B[31mred\x7F",
                    "KELMORA_SITE \"https://\\x1B[31mred\\x7F\" has no valid host name",
                    site::SettingProblem::bad_host},
        RefusalCase{"http://\"quoted\" \\",
                    "KELMORA_SITE \"http://\"quoted\" \\\" must start with https://",
                    site::SettingProblem::not_https},
        RefusalCase{"https:\\\\sms.example\\",
                    "KELMORA_SITE \"https:\\\\sms.example\\\" must start with https://",
                    site::SettingProblem::not_https}));

TEST(RefusalMessage, NamesTheBuildOptionForTheBuiltInAddress) {
    try {
        site::check_site_address("https://localhost/", "KELMORA_SITE_ADDRESS");
        ADD_FAILURE() << "accepted";
    } catch (const site::SettingError &error) {
        EXPECT_EQ(error.variable(), "KELMORA_SITE_ADDRESS");
        EXPECT_EQ(std::string(error.what()),
                  "KELMORA_SITE_ADDRESS \"https://localhost/\" must have "
                  "no path, query or trailing slash");
    }
}

struct EncodeCase {
    std::string number;
    std::string encoded;
};

void PrintTo(const EncodeCase &item, std::ostream *out) {
    *out << testing::PrintToString(item.number);
}

class PercentEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, EscapesAllButUnreservedBytes) {
    EXPECT_EQ(site::percent_encode(GetParam().number), GetParam().encoded);
    EXPECT_EQ(site::message_page_url("https://localhost:8443", GetParam().number),
              "https://localhost:8443/message/" + GetParam().encoded + ".html");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, PercentEncode,
    testing::Values(EncodeCase{"16530021987", "16530021987"}, EncodeCase{"a/b", "a%2Fb"},
                    EncodeCase{"1?page=2", "1%3Fpage%3D2"}, EncodeCase{"1#top", "1%23top"},
                    EncodeCase{"100%", "100%25"}, EncodeCase{"%2F", "%252F"},
                    EncodeCase{"+86 138", "%2B86%20138"}, EncodeCase{"..", ".."},
                    EncodeCase{"../../dl/0", "..%2F..%2Fdl%2F0"},
                    EncodeCase{"中国", "%E4%B8%AD%E5%9B%BD"}, EncodeCase{"-._~", "-._~"},
                    EncodeCase{"@evil.example:1", "%40evil.example%3A1"},
                    EncodeCase{"a\\b", "a%5Cb"}, EncodeCase{"", ""},
                    EncodeCase{std::string("\x00\x7F\xFF", 3), "%00%7F%FF"}));

// Qt sets the process locale from the environment; in a single-byte locale such as this one,
// bytes like 0xE4 ("ä") are letters to <cctype>, but never to a URL.
#ifdef _WIN32
constexpr const char *latin1_locale = ".1252";
#else
constexpr const char *latin1_locale = "de_DE.ISO-8859-1";
#endif

class Latin1Locale : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_CTYPE, latin1_locale), nullptr)
            << "no " << latin1_locale << " locale (under LOCPATH)";
        ASSERT_TRUE(std::isalpha(0xE4));
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(Latin1Locale, PercentEncodingStaysTheSame) {
    EXPECT_EQ(site::percent_encode("中国"), "%E4%B8%AD%E5%9B%BD");
    EXPECT_EQ(site::percent_encode("\xE9\xC4"), "%E9%C4");
}

TEST_F(Latin1Locale, HostNamesStayAscii) {
    EXPECT_THROW(site::check_site_address("https://b\xE4r.example"), site::Error);
    EXPECT_THROW(site::check_site_address("https://\xE4"), site::Error);
}

TEST(PageUrl, ListPagesAreNumberedInDecimal) {
    EXPECT_EQ(site::list_page_url("https://localhost:8443", 0), "https://localhost:8443/dl/0.html");
    EXPECT_EQ(site::list_page_url("https://[::1]", 2), "https://[::1]/dl/2.html");
    EXPECT_EQ(site::list_page_url("https://sms.example", 10), "https://sms.example/dl/10.html");
}

using testsite::ScopedEnv;

TEST(Settings, DefaultsWithoutEnvironment) {
    const ScopedEnv site("KELMORA_SITE", nullptr);
    const ScopedEnv ca("SSL_CERT_FILE", nullptr);
    const site::Settings settings = site::settings_from_environment();
    EXPECT_EQ(settings.address, KELMORA_EXPECTED_DEFAULT_SITE);
    EXPECT_EQ(settings.options.ca_file, "");
}

TEST(Settings, TakesAnAcceptedSiteAndTheCaFile) {
    const std::string ca_file = testsite::cert_path("ca.pem");
    const ScopedEnv site("KELMORA_SITE", "https://[::1]:9443");
    const ScopedEnv ca("SSL_CERT_FILE", ca_file.c_str());
    const site::Settings settings = site::settings_from_environment();
    EXPECT_EQ(settings.address, "https://[::1]:9443");
    EXPECT_EQ(settings.options.ca_file, ca_file);
}

TEST(Settings, TakesACaFileUnderAChinesePath) {
    const testsite::ScratchDir dir;
    const std::string ca_file = dir.path() + "/用户 文件/证书/ca.pem";
    testsite::copy_file(testsite::cert_path("ca.pem"), ca_file);
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    const ScopedEnv ca("SSL_CERT_FILE", ca_file.c_str());
    EXPECT_EQ(site::settings_from_environment().options.ca_file, ca_file);
}

// An empty SSL_CERT_FILE is no setting, as an unset one; quotes around nothing were meant as a
// path.
TEST(Settings, RefusesQuotesAroundNoPath) {
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    {
        const ScopedEnv ca("SSL_CERT_FILE", "");
        EXPECT_EQ(site::settings_from_environment().options.ca_file, "");
    }
    const ScopedEnv ca("SSL_CERT_FILE", "\"\"");
    EXPECT_EQ(error_of([] { site::settings_from_environment(); }),
              "SSL_CERT_FILE \"\" is empty: its quotes hold no path");
}

TEST(Settings, RefusesABadCaFile) {
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    for (const char *ca_file : {"/nonexistent/ca.pem", "/", "/dev/null"}) {
        SCOPED_TRACE(ca_file);
        const ScopedEnv ca("SSL_CERT_FILE", ca_file);
        EXPECT_THROW(site::settings_from_environment(), site::Error);
    }
}

// As the user typed it, in quotes as Explorer copies it or not: one backslash each.
TEST(Settings, ARefusedWindowsPathIsShownAsTyped) {
    const std::string path = "C:\\Users\\张伟\\证书\\缺少.pem";
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    for (const std::string &value : {path, '"' + path + '"'}) {
        SCOPED_TRACE(value);
        const ScopedEnv ca("SSL_CERT_FILE", value.c_str());
        try {
            site::settings_from_environment();
            ADD_FAILURE() << "accepted";
        } catch (const site::SettingError &error) {
            EXPECT_EQ(std::string(error.what()),
                      "SSL_CERT_FILE \"" + path + "\" cannot be read: No such file or directory");
            EXPECT_EQ(error.variable(), "SSL_CERT_FILE");
            EXPECT_EQ(error.problem(), site::SettingProblem::unreadable);
        }
    }
}

TEST(Settings, OnePairOfQuotesAroundTheCaFileIsDropped) {
    const std::string ca_file = testsite::cert_path("ca.pem");
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    const struct {
        std::string value;
        std::optional<std::string> ca_file; // none where the setting is refused
    } cases[] = {
        {'"' + ca_file + '"', ca_file},
        {"\"\"", std::nullopt}, // quotes around no path
        {"\"\"" + ca_file + "\"\"", std::nullopt},
        {'"' + ca_file, std::nullopt},
        {ca_file + '"', std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        const ScopedEnv ca("SSL_CERT_FILE", value.c_str());
        if (expected)
            EXPECT_EQ(site::settings_from_environment().options.ca_file, *expected);
        else
            EXPECT_THROW(site::settings_from_environment(), site::Error);
    }
}

TEST(Settings, EmptyCaFileMeansTheSystemStore) {
    const ScopedEnv site("KELMORA_SITE", "https://sms.example");
    const ScopedEnv ca("SSL_CERT_FILE", "");
    EXPECT_EQ(site::settings_from_environment().options.ca_file, "");
}

TEST(Settings, RefusesABadSite) {
    std::vector<const char *> addresses{"http://localhost:8443", "https://localhost:8443/"};
#ifndef _WIN32
    addresses.push_back(""); // on Windows, setting "" unsets the variable
#endif
    for (const char *address : addresses) {
        SCOPED_TRACE(address);
        const ScopedEnv site("KELMORA_SITE", address);
        EXPECT_THROW(site::settings_from_environment(), site::Error);
    }
}

} // namespace
