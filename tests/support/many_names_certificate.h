#pragma once

// A server certificate whose subjectAltName names many hosts, made at run time from the test
// PKI's localhost key: 5,000 names make a certificate of 109 KB, more than the 100 KiB of a
// certificate message that OpenSSL reads by default.

#include "test_certs.h"
#include "test_files.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace testsite {

// Writes to `path` a self-signed certificate for localhost with the key of "localhost.key" that
// names `names` hosts (host0.example.com, ...) and then localhost.
inline void write_many_names_certificate(const std::string &path, int names) {
    const std::string key_pem = read_file(cert_path("localhost.key"));
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())), BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        throw std::runtime_error("cannot make a certificate");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    std::string alt_names;
    for (int i = 0; i < names; ++i)
        alt_names += "DNS:host" + std::to_string(i) + ".example.com,";
    alt_names += "DNS:localhost";
    X509_EXTENSION *extension =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alt_names.c_str());
    const bool signed_ok = extension && X509_add_ext(certificate.get(), extension, -1) == 1 &&
                           X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    X509_EXTENSION_free(extension);
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!signed_ok || !out || PEM_write_bio_X509(out.get(), certificate.get()) != 1)
        throw std::runtime_error("cannot make a certificate");
    char *data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    write_file(path, std::string(data, static_cast<std::size_t>(length)));
}

} // namespace testsite
