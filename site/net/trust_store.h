#pragma once

// The certificate authorities that requests trust, each set made once per process.

#ifdef _WIN32
// First: wincrypt.h, which windows.h and so libcurl's headers bring, gives some of its types the
// names of OpenSSL's, which OpenSSL's headers take back only when they come after it. winsock2.h
// brings windows.h, and must come before it.
#include <winsock2.h>
#endif

#include <openssl/types.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// The store of the certificate authorities that a request with this CA file and directory trusts
// (RequestOptions::ca_file and ca_path): the CA file's certificates, else the system's store.
// Made the first time it is asked for and kept until the process ends, one for each CA file and
// one for each directory, so that every connection shares it and a CA file is read once. Throws
// site::Error, naming SSL_CERT_FILE, when the CA file cannot be used (see check_ca_file).
X509_STORE *trust_store(const std::string &ca_file, const std::string &ca_path);

struct StoreFree {
    void operator()(X509_STORE *store) const;
};
using OwnedStore = std::unique_ptr<X509_STORE, StoreFree>;

// An empty store, with the verification flags that libcurl gives any store it verifies with.
OwnedStore new_store();

// A certificate of a CA file in DER, as its PEM block held it; "TRUSTED CERTIFICATE" blocks
// follow it with OpenSSL's trust settings.
struct PemCertificate {
    std::string der;
    bool with_trust_settings = false;
};

// The DER of the subject name in the certificate that `der` starts with, found without decoding
// the certificate; empty when `der` starts with no certificate's outline.
std::string_view subject_of(std::string_view der);

struct CrlFree {
    void operator()(X509_CRL *crl) const;
};
using OwnedCrl = std::unique_ptr<X509_CRL, CrlFree>;

// A store of a CA file's certificates, each of which subject_of has found a subject in, and
// revocation lists. The certificates are indexed by subject and each is decoded the first time
// a chain looks for its subject: a bundle costs a connection only the certificates it uses.
OwnedStore store_of(std::vector<PemCertificate> certificates, std::vector<OwnedCrl> crls);

#ifdef _WIN32
// The roots of Windows' certificate store, read into a new store.
OwnedStore windows_roots();
#endif

// A new store of the certificates in the CA file at the UTF-8 path `path`, read once, after the
// checks that check_ca_file describes.
OwnedStore read_ca_file(const std::string &path);

} // namespace site
