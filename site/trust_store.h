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

// The library context that a CA file is parsed in: one without providers, so that its
// certificates' keys are left undecoded (OpenSSL 3 spends most of a certificate's parse on its key,
// and gives up on a key it cannot decode without failing the parse).
OSSL_LIB_CTX *parsing_context();

// A store of the certificates and revocation lists in `infos`, parsed in parsing_context(). Each
// certificate is decoded again in full, key and all, the first time a chain looks for it.
OwnedStore store_of(const STACK_OF(X509_INFO) * infos);

#ifdef _WIN32
// The roots of Windows' certificate store, read into a new store.
OwnedStore windows_roots();
#endif

// A new store of the certificates in the CA file at the UTF-8 path `path`, read once, after the
// checks that check_ca_file describes.
OwnedStore read_ca_file(const std::string &path);

} // namespace site
