#pragma once

// SSL_CERT_FILE settings that must be refused at start-up, made in a fresh directory, with the
// reason that the refusal gives. Shared by the site, kelmora-cli and window tests.

#include "site/base/error.h"
#include "test_certs.h"
#include "test_files.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsite {

struct BadCaFile {
    std::string name;
    std::string path;
    std::string reason;
    site::SettingProblem problem;
};

// The test CA in DER, the form that OpenSSL's PEM reader does not take.
inline std::string ca_as_der() {
    const std::string pem = read_file(cert_path("ca.pem"));
    const std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    X509 *ca = in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr;
    unsigned char *der = nullptr;
    const int length = ca ? i2d_X509(ca, &der) : -1;
    X509_free(ca);
    if (length <= 0)
        throw std::runtime_error("cannot write the test CA as DER");
    std::string bytes(reinterpret_cast<const char *>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Every case but an unreadable file, which root could read all the same.
inline std::vector<BadCaFile> make_bad_ca_files(const std::string &dir) {
    const std::string pem = read_file(cert_path("ca.pem"));
    write_file(dir + "/empty.pem", "");
    write_file(dir + "/garbage.pem", "not a certificate\n\x01\x02\xFF");
    write_file(dir + "/ca.der", ca_as_der());
    write_file(dir + "/cut.pem", pem.substr(0, pem.size() / 2));
    write_file(dir + "/key.pem", read_file(cert_path("ca.key")));
    write_file(dir + "/not-a-certificate.pem",
               "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n");
    // A good certificate at the start of a file one byte above the bound: refused by its size.
    write_file(dir + "/large.pem", pem);
    std::filesystem::resize_file(std::filesystem::u8path(dir + "/large.pem"), 16 * 1024 * 1024 + 1);
    return {
        {"Missing", dir + "/missing.pem", "cannot be read: No such file or directory",
         site::SettingProblem::unreadable},
        {"Empty", dir + "/empty.pem", "is empty", site::SettingProblem::no_certificates},
        {"Directory", dir, "is a directory, not a file of certificates",
         site::SettingProblem::not_a_file},
        {"Garbage", dir + "/garbage.pem", "holds no PEM certificate",
         site::SettingProblem::no_certificates},
        {"Der", dir + "/ca.der", "holds no PEM certificate", site::SettingProblem::no_certificates},
        {"CutShort", dir + "/cut.pem", "holds a damaged PEM block",
         site::SettingProblem::no_certificates},
        {"KeyOnly", dir + "/key.pem", "holds no PEM certificate",
         site::SettingProblem::no_certificates},
        {"NotACertificate", dir + "/not-a-certificate.pem", "holds a damaged PEM block",
         site::SettingProblem::no_certificates},
        {"TooLarge", dir + "/large.pem", "is too large for a file of certificates",
         site::SettingProblem::too_large},
#ifndef _WIN32
        // Windows has no /dev/null, and MinGW's std::filesystem finds no NUL device at all.
        {"Device", "/dev/null", "is not a regular file", site::SettingProblem::not_a_file},
#endif
    };
}

} // namespace testsite
