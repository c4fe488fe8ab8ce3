// What a request trusts: the certificate authorities it is given, kept once per process, and a
// certificate only for the hosts that its subjectAltNames name; an HTTPS proxy is held to the
// same authorities. Against loopback HTTPS servers and a loopback proxy, with real checks.

#include "bad_ca_files.h"
#include "connect_proxy.h"
#include "scoped_env.h"
#include "site/base/error.h"
#include "site/client.h"
#include "site/net/ca_file.h"
#include "site/net/http.h"
#include "site_error.h"
#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string cert(const std::string &file) {
    return testsite::cert_path(file);
}

const std::string page = "<html><body><p>trusted</p></body></html>";

struct Served {
    testsite::Server server;
    explicit Served(const std::string &name) : server(cert(name + ".pem"), cert(name + ".key")) {
        server.set("/dl/0.html", testsite::Reply{200, page});
    }
    std::string url(const std::string &host) const {
        return "https://" + host + ":" + std::to_string(server.port()) + "/dl/0.html";
    }
};

site::RequestOptions trusting(const std::string &ca_file, const std::string &ca_path = {}) {
    site::RequestOptions options;
    options.ca_file = ca_file;
    options.ca_path = ca_path;
    return options;
}

// --- The CA file replaces the system store's directory.

TEST(CaFile, ReplacesTheStoreDirectory) {
    Served site("localhost");
    const std::string url = site.url("localhost");
    // The directory alone is searched, so it trusts the test CA...
    EXPECT_EQ(site::fetch(url, {}, trusting("", cert("ca-dir"))).body, page);
    // ...but not once a CA file names another CA.
    const std::string error =
        error_of([&] { site::fetch(url, {}, trusting(cert("otherca.pem"), cert("ca-dir"))); });
    EXPECT_TRUE(contains(error, "GET " + url + ": ")) << error;
    EXPECT_TRUE(contains(error, "unable to get local issuer certificate")) << error;
    EXPECT_EQ(site.server.requests().size(), 1u);
}

// --- The CA file is checked before it is used.

class CaFileCheck : public testing::Test {
protected:
    // Reachable by anyone, so that only a file's own mode can keep it from being read.
    void SetUp() override { ASSERT_EQ(chmod(dir_.c_str(), 0755), 0); }

    testsite::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
};

TEST_F(CaFileCheck, RefusesWhatOpenSslWouldNotLoad) {
    for (const testsite::BadCaFile &bad : testsite::make_bad_ca_files(dir_)) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(error_of([&] { site::check_ca_file(bad.path); }),
                  "SSL_CERT_FILE \"" + bad.path + "\" " + bad.reason);
    }
}

TEST_F(CaFileCheck, QuotesThePathWithItsControlsEscaped) {
    EXPECT_EQ(error_of([&] { site::check_ca_file(dir_ + "/a\nb.pem"); }),
              "SSL_CERT_FILE \"" + dir_ + "/a\\nb.pem\" cannot be read: No such file or directory");
}

// Root reads any file, so the check runs as nobody in a child process.
TEST_F(CaFileCheck, RefusesAnUnreadableFile) {
    const std::string path = dir_ + "/unreadable.pem";
    testsite::write_file(path, testsite::read_file(cert("ca.pem")));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::string expected = "SSL_CERT_FILE \"" + path + "\" cannot be read: Permission denied";
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(3);
            try {
                site::check_ca_file(path);
            } catch (const site::Error &error) {
                std::fprintf(stderr, "%s\n", error.what());
                std::_Exit(error.what() == expected ? 2 : 4);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(2), "Permission denied");
}

TEST_F(CaFileCheck, AcceptsPemCertificatesAmongOtherText) {
    const std::string bundle = dir_ + "/bundle.pem";
    testsite::write_file(bundle, "# Kelmora's test CAs\n" + testsite::read_file(cert("ca.pem")) +
                                     "\n" + testsite::read_file(cert("otherca.pem")));
    for (const std::string &path : {cert("ca.pem"), cert("untrusted.pem"), bundle}) {
        SCOPED_TRACE(path);
        EXPECT_NO_THROW(site::check_ca_file(path));
    }
}

// A file far above the bound, a disk image named by mistake, is refused by its size alone: 3 GiB
// that would take seconds and gigabytes to read.
TEST_F(CaFileCheck, RefusesAHugeFileByItsSize) {
    const std::string path = dir_ + "/disk.img";
    testsite::write_file(path, testsite::read_file(cert("ca.pem")));
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30);
    EXPECT_EQ(error_of([&] { site::check_ca_file(path); }),
              "SSL_CERT_FILE \"" + path + "\" is too large for a file of certificates");
}

// The test CA in the form that OpenSSL writes with its trust settings.
std::string ca_with_trust_settings() {
    const std::string pem = testsite::read_file(cert("ca.pem"));
    const std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    const std::unique_ptr<X509, decltype(&X509_free)> ca(
        PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!ca || !out || X509_add1_trust_object(ca.get(), OBJ_nid2obj(NID_server_auth)) != 1 ||
        PEM_write_bio_X509_AUX(out.get(), ca.get()) != 1)
        throw std::runtime_error("cannot write the test CA with trust settings");
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The certificates of a bundle are looked up by subject when a chain needs them: the one that
// signed the site's certificate is found wherever it stands, and only it makes the site trusted.
struct BundleCase {
    const char *name;
    std::vector<std::string> files;
    std::string extra; // PEM text after the files
    bool trusted;
};

void PrintTo(const BundleCase &item, std::ostream *out) {
    *out << item.name;
}

class Bundle : public CaFileCheck, public testing::WithParamInterface<BundleCase> {};

TEST_P(Bundle, TrustsTheSitesCaWhereverItStands) {
    Served site("localhost");
    std::string contents = "# Kelmora's test bundle\n";
    for (const std::string &file : GetParam().files)
        contents += testsite::read_file(cert(file)) + "\n";
    contents += GetParam().extra;
    const std::string file = dir_ + "/bundle.pem";
    testsite::write_file(file, contents);
    const std::string url = site.url("localhost");
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        if (GetParam().trusted)
            EXPECT_EQ(site::fetch(url, {}, trusting(file)).body, page);
        else
            EXPECT_TRUE(contains(error_of([&] { site::fetch(url, {}, trusting(file)); }),
                                 "unable to get local issuer certificate"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bundle,
    testing::Values(BundleCase{"Last", {"otherca.pem", "untrusted.pem", "ca.pem"}, "", true},
                    BundleCase{"First", {"ca.pem", "otherca.pem", "untrusted.pem"}, "", true},
                    BundleCase{"Twice", {"ca.pem", "otherca.pem", "ca.pem"}, "", true},
                    BundleCase{
                        "WithTrustSettings", {"otherca.pem"}, ca_with_trust_settings(), true},
                    BundleCase{"Absent", {"otherca.pem", "untrusted.pem"}, "", false}),
    [](const testing::TestParamInfo<BundleCase> &info) { return std::string(info.param.name); });

// --- One store per process: a CA file is read once, and a certificate directory is searched as
// chains need it, what it gave being kept.

struct LaterFile {
    const char *name;
    std::string first;                // the certificate in the CA file when first used
    std::optional<std::string> later; // what replaces it; none for a removed file
    bool trusted;
};

void PrintTo(const LaterFile &item, std::ostream *out) {
    *out << item.name;
}

class StoreOfACaFile : public CaFileCheck, public testing::WithParamInterface<LaterFile> {};

TEST_P(StoreOfACaFile, IsWhatTheFileHeldWhenChecked) {
    Served site("localhost");
    const std::string file = dir_ + "/trusted.pem";
    testsite::write_file(file, testsite::read_file(cert(GetParam().first)));
    site::check_ca_file(file);
    if (GetParam().later)
        testsite::write_file(file, testsite::read_file(cert(*GetParam().later)));
    else
        std::filesystem::remove(file);

    const std::string url = site.url("localhost");
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        if (GetParam().trusted)
            EXPECT_EQ(site::fetch(url, {}, trusting(file)).body, page);
        else
            EXPECT_TRUE(contains(error_of([&] { site::fetch(url, {}, trusting(file)); }),
                                 "unable to get local issuer certificate"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreOfACaFile,
    testing::Values(LaterFile{"Replaced", "ca.pem", "otherca.pem", true},
                    LaterFile{"Removed", "ca.pem", std::nullopt, true},
                    LaterFile{"ReplacedByTheTrustedOne", "otherca.pem", "ca.pem", false}),
    [](const testing::TestParamInfo<LaterFile> &info) { return std::string(info.param.name); });

TEST_F(CaFileCheck, ADirectoryIsSearchedWhenAChainNeedsItAndWhatItGaveIsKept) {
    Served site("localhost");
    const std::string url = site.url("localhost");
    const std::string dir = dir_ + "/certs";
    std::filesystem::create_directory(dir);
    EXPECT_THROW(site::fetch(url, {}, trusting("", dir)), site::Error);

    std::filesystem::copy(cert("ca-dir"), dir,
                          std::filesystem::copy_options::copy_symlinks |
                              std::filesystem::copy_options::recursive);
    EXPECT_EQ(site::fetch(url, {}, trusting("", dir)).body, page);

    std::filesystem::remove_all(dir);
    EXPECT_EQ(site::fetch(url, {}, trusting("", dir)).body, page);
    EXPECT_EQ(site.server.requests().size(), 2u);
}

// --- An HTTPS proxy from the environment, as libcurl reads it, is trusted as the site is.

struct ProxyCase {
    const char *name;
    std::string proxy_certificate;
    std::string proxy_host; // as https_proxy names it
    std::string site_certificate;
    bool tunnel;       // whether the proxy is trusted and so asked for a tunnel
    std::string error; // part of the request's error; empty when the page arrives
};

// The subjectAltNames of the site's certificates, as a request's trace gives them.
std::vector<std::string> alt_names_of(const std::string &certificate) {
    if (certificate == "localhost")
        return {"localhost", "127.0.0.1", "::1"};
    return {};
}

void PrintTo(const ProxyCase &item, std::ostream *out) {
    *out << item.name;
}

class ThroughAProxy : public testing::TestWithParam<ProxyCase> {};

TEST_P(ThroughAProxy, TrustsTheCaFileForProxyAndSite) {
    const ProxyCase &expected = GetParam();
    Served site(expected.site_certificate);
    testsite::ConnectProxy proxy(cert(expected.proxy_certificate + ".pem"),
                                 cert(expected.proxy_certificate + ".key"));
    const std::string address =
        "https://" + expected.proxy_host + ":" + std::to_string(proxy.port());
    const testsite::ScopedEnv https_proxy("https_proxy", address);
    const testsite::ScopedEnv no_proxy("no_proxy", nullptr);
    const testsite::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

    const std::string url = site.url("localhost");
    site::Trace trace;
    if (expected.error.empty()) {
        EXPECT_EQ(site::fetch(url, {}, testsite::trusting_test_ca(), &trace).body, page);
    } else {
        const std::string error =
            error_of([&] { site::fetch(url, {}, testsite::trusting_test_ca(), &trace); });
        EXPECT_TRUE(contains(error, "GET " + url + ": ")) << error;
        EXPECT_TRUE(contains(error, expected.error)) << error;
    }
    // The trace keeps the site's certificate, never the proxy's.
    if (expected.tunnel) {
        ASSERT_TRUE(trace.certificate);
        EXPECT_EQ(trace.certificate->names, alt_names_of(expected.site_certificate));
        EXPECT_EQ(trace.certificate->trusted, expected.error.empty());
    } else {
        EXPECT_FALSE(trace.certificate);
    }
    EXPECT_EQ(proxy.targets(),
              expected.tunnel
                  ? std::vector<std::string>{"localhost:" + std::to_string(site.server.port())}
                  : std::vector<std::string>{});
    EXPECT_EQ(site.server.requests().size(), expected.error.empty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThroughAProxy,
    testing::Values(
        ProxyCase{"SignedByTheCa", "localhost", "localhost", "localhost", true, ""},
        // Not named for the site's host: the proxy's certificate is checked for the proxy's.
        ProxyCase{"ForItsAddressOnly", "ip-only", "127.0.0.1", "localhost", true, ""},
        ProxyCase{"SelfSigned", "untrusted", "localhost", "localhost", false,
                  "self-signed certificate"},
        ProxyCase{"ForAnotherName", "otherhost", "localhost", "localhost", false,
                  "SSL: no alternative certificate subject name matches"},
        // libcurl 7.88 reports a certificate refused inside a tunnel as no more than this.
        ProxyCase{"SiteNamedInTheCommonNameOnly", "localhost", "localhost", "cn-only", true,
                  "SSL connect error"}),
    [](const testing::TestParamInfo<ProxyCase> &info) { return std::string(info.param.name); });

// --- A host must be one of the certificate's subjectAltNames.

struct HostCase {
    std::string certificate;
    std::string host;
};

void PrintTo(const HostCase &item, std::ostream *out) {
    *out << item.certificate << " for " << item.host;
}

std::string case_name(const testing::TestParamInfo<HostCase> &info) {
    std::string name = info.param.certificate + "_" + info.param.host;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class NamedBySubjectAltName : public testing::TestWithParam<HostCase> {};

TEST_P(NamedBySubjectAltName, IsTrusted) {
    Served site(GetParam().certificate);
    EXPECT_EQ(site::fetch(site.url(GetParam().host), {}, testsite::trusting_test_ca()).body, page);
}

INSTANTIATE_TEST_SUITE_P(Hosts, NamedBySubjectAltName,
                         testing::Values(HostCase{"localhost", "localhost"},
                                         HostCase{"localhost", "127.0.0.1"},
                                         HostCase{"ip-only", "127.0.0.1"}),
                         case_name);

class NotNamedBySubjectAltName : public testing::TestWithParam<HostCase> {};

TEST_P(NotNamedBySubjectAltName, IsRefusedThoughTheCommonNameMatches) {
    Served site(GetParam().certificate);
    const std::string url = site.url(GetParam().host);
    const std::string error = error_of([&] { site::fetch(url, {}, testsite::trusting_test_ca()); });
    EXPECT_TRUE(contains(error, "GET " + url + ": SSL peer certificate")) << error;
    EXPECT_TRUE(site.server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, NotNamedBySubjectAltName,
                         testing::Values(HostCase{"cn-only", "localhost"},
                                         HostCase{"cn-only-ip", "127.0.0.1"},
                                         HostCase{"ip-only", "localhost"}),
                         case_name);

// Each connection of a redirect is checked for its own host.
TEST(Redirect, IsCheckedForTheHostItGoesTo) {
    Served ip_only("ip-only");
    Served first("localhost");
    first.server.set_handler("/dl/1.html", [&](const httplib::Request &, httplib::Response &r) {
        r.set_redirect(ip_only.url("127.0.0.1"));
    });
    first.server.set_handler("/dl/2.html", [&](const httplib::Request &, httplib::Response &r) {
        r.set_redirect(ip_only.url("localhost"));
    });
    const std::string base = "https://localhost:" + std::to_string(first.server.port());
    EXPECT_EQ(site::fetch(base + "/dl/1.html", {}, testsite::trusting_test_ca()).body, page);
    EXPECT_THROW(site::fetch(base + "/dl/2.html", {}, testsite::trusting_test_ca()), site::Error);
    EXPECT_EQ(ip_only.server.requests().size(), 1u);
}

} // namespace
