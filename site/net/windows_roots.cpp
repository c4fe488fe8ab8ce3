// Windows' own certificate store, read into an OpenSSL store.

#include "site/net/trust_store.h"

// After windows.h, which trust_store.h brings.
#include <wincrypt.h>

#include "site/base/error.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

namespace site {
namespace {

// What libcurl would take from a certificate of Windows' store of roots: one valid today, that
// may sign certificates and may serve for TLS servers.
bool trusted_for_servers(PCCERT_CONTEXT certificate) {
    if (CertVerifyTimeValidity(nullptr, certificate->pCertInfo) != 0)
        return false;
    BYTE key_usage[2] = {};
    if (CertGetIntendedKeyUsage(certificate->dwCertEncodingType, certificate->pCertInfo, key_usage,
                                sizeof key_usage)) {
        if (!(key_usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE))
            return false;
    } else if (GetLastError() != 0) {
        return false;
    }
    // Both the certificate's extended key usage and the uses that Windows gives it.
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size))
        return true;
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    auto *usage = reinterpret_cast<CERT_ENHKEY_USAGE *>(buffer.get());
    if (!CertGetEnhancedKeyUsage(certificate, 0, usage, &size))
        return true;
    if (usage->cUsageIdentifier == 0)
        return static_cast<HRESULT>(GetLastError()) == CRYPT_E_NOT_FOUND;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH)
            return true;
    return false;
}

} // namespace

// Its store of intermediates ("CA") is left out: under the partial-chain rule that libcurl sets,
// every certificate of a store is a trust anchor, which no intermediate is meant to be.
OwnedStore windows_roots() {
    OwnedStore store = new_store();
    const HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots)
        throw Error("cannot open Windows' store of root certificates");
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
        if (!certificate->pbCertEncoded || !trusted_for_servers(certificate))
            continue;
        const unsigned char *der = certificate->pbCertEncoded;
        X509 *x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (x509)
            X509_STORE_add_cert(store.get(), x509);
        X509_free(x509);
    }
    CertCloseStore(roots, 0);
    ERR_clear_error();
    return store;
}

} // namespace site
