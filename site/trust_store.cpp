#include "trust_store.h"

#include "error.h"
#include "escape.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace site {
namespace {

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct X509Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};

// The certificates of a CA file, as parsed without their keys, for a store's lookup.
struct CaFileCertificates {
    struct Entry {
        std::unique_ptr<X509, X509Free> parsed;
        bool in_store = false;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

// The store's lookup of a certificate by subject, as OpenSSL's lookup of a hashed directory does
// it: every certificate of that subject is decoded in full and added to the store, which keeps
// it, and `found` borrows one of them from the store.
int look_up(X509_LOOKUP *lookup, X509_LOOKUP_TYPE type, const X509_NAME *subject,
            X509_OBJECT *found) {
    if (type != X509_LU_X509)
        return 0;
    auto &file = *static_cast<CaFileCertificates *>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE *store = X509_LOOKUP_get_store(lookup);
    bool named = false;
    {
        const std::lock_guard<std::mutex> lock(file.mutex);
        for (CaFileCertificates::Entry &entry : file.entries) {
            if (X509_NAME_cmp(X509_get_subject_name(entry.parsed.get()), subject) != 0)
                continue;
            named = true;
            if (entry.in_store)
                continue;
            unsigned char *der = nullptr;
            const int length = i2d_X509_AUX(entry.parsed.get(), &der);
            const unsigned char *read = der;
            const std::unique_ptr<X509, X509Free> full(
                length > 0 ? d2i_X509_AUX(nullptr, &read, length) : nullptr);
            OPENSSL_free(der);
            entry.in_store = full && X509_STORE_add_cert(store, full.get()) == 1;
        }
    }
    if (!named)
        return 0;
    X509 *certificate = nullptr;
    if (X509_STORE_lock(store) != 1)
        return 0;
    if (X509_OBJECT *kept =
            X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, subject))
        certificate = X509_OBJECT_get0_X509(kept);
    const bool set = certificate && X509_OBJECT_set1_X509(found, certificate) == 1;
    X509_STORE_unlock(store);
    ERR_clear_error();
    if (!set)
        return 0;
    X509_free(certificate); // the reference that set1 took: the caller takes its own
    return 1;
}

void free_certificates(X509_LOOKUP *lookup) {
    delete static_cast<CaFileCertificates *>(X509_LOOKUP_get_method_data(lookup));
}

OwnedStore directory_store(const std::string &dir) {
    OwnedStore store = new_store();
    X509_LOOKUP *lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    if (!lookup || X509_LOOKUP_add_dir(lookup, dir.c_str(), X509_FILETYPE_PEM) != 1) {
        ERR_clear_error();
        throw Error("cannot use the certificate directory " + quoted(dir));
    }
    return store;
}

// The system's store: the directory of hashed certificates that libcurl would search, where a
// chain's certificates are looked up, and read, only as a chain needs them. libcurl's CA bundle,
// which holds the same certificates, would be parsed whole.
OwnedStore system_store(const std::string &ca_path) {
    if (!ca_path.empty())
        return directory_store(ca_path);
#ifdef _WIN32
    return windows_roots();
#else
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    const char *dir = nullptr;
    const char *bundle = nullptr;
    if (handle) {
        curl_easy_getinfo(handle.get(), CURLINFO_CAPATH, &dir);
        curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &bundle);
    }
    if (dir && *dir)
        return directory_store(dir);
    OwnedStore store = new_store();
    if (bundle && *bundle && X509_STORE_load_file(store.get(), bundle) != 1) {
        ERR_clear_error();
        throw Error("cannot read the system's certificates " + quoted(bundle));
    }
    return store;
#endif
}

struct Stores {
    Stores() {
        // OpenSSL first, so that its clean-up at exit comes after the stores are freed.
        OPENSSL_init_crypto(0, nullptr);
        // Loading a provider, the null one, keeps OpenSSL from loading its default one.
        parsing = OSSL_LIB_CTX_new();
        null_provider = parsing ? OSSL_PROVIDER_load(parsing, "null") : nullptr;
        if (!null_provider) {
            OSSL_LIB_CTX_free(parsing);
            parsing = nullptr;
        }
        ca_file_lookup = X509_LOOKUP_meth_new("Kelmora CA file");
        if (ca_file_lookup) {
            X509_LOOKUP_meth_set_get_by_subject(ca_file_lookup, look_up);
            X509_LOOKUP_meth_set_free(ca_file_lookup, free_certificates);
        }
    }
    ~Stores() {
        // The stores first: their certificates belong to the parsing context.
        made.clear();
        X509_LOOKUP_meth_free(ca_file_lookup);
        OSSL_PROVIDER_unload(null_provider);
        OSSL_LIB_CTX_free(parsing);
    }
    Stores(const Stores &) = delete;
    Stores &operator=(const Stores &) = delete;

    OSSL_LIB_CTX *parsing = nullptr;
    OSSL_PROVIDER *null_provider = nullptr;
    X509_LOOKUP_METHOD *ca_file_lookup = nullptr;
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, OwnedStore> made;
};

Stores &stores() {
    static Stores instance;
    return instance;
}

} // namespace

void StoreFree::operator()(X509_STORE *store) const {
    X509_STORE_free(store);
}

OSSL_LIB_CTX *parsing_context() {
    return stores().parsing;
}

OwnedStore store_of(const STACK_OF(X509_INFO) * infos) {
    OwnedStore store = new_store();
    auto certificates = std::make_unique<CaFileCertificates>();
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->crl && X509_STORE_add_crl(store.get(), info->crl) != 1) {
            ERR_clear_error();
            throw Error("out of memory");
        }
        if (!info->x509)
            continue;
        X509_up_ref(info->x509);
        certificates->entries.push_back({std::unique_ptr<X509, X509Free>(info->x509)});
    }
    X509_LOOKUP *lookup = nullptr;
    if (X509_LOOKUP_METHOD *method = stores().ca_file_lookup)
        lookup = X509_STORE_add_lookup(store.get(), method);
    if (!lookup || X509_LOOKUP_set_method_data(lookup, certificates.get()) != 1) {
        ERR_clear_error();
        throw Error("out of memory");
    }
    certificates.release();
    return store;
}

OwnedStore new_store() {
    OwnedStore store(X509_STORE_new());
    if (!store)
        throw Error("out of memory for a certificate store");
    // libcurl sets these on the store of every connection that it verifies, this one too.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

X509_STORE *trust_store(const std::string &ca_file, const std::string &ca_path) {
    Stores &all = stores();
    // A CA file replaces the system's store, its directory included.
    auto key = ca_file.empty() ? std::make_pair(std::string(), ca_path)
                               : std::make_pair(ca_file, std::string());
    const std::lock_guard<std::mutex> lock(all.mutex);
    if (const auto found = all.made.find(key); found != all.made.end())
        return found->second.get();
    OwnedStore store = ca_file.empty() ? system_store(ca_path) : read_ca_file(ca_file);
    return all.made.emplace(std::move(key), std::move(store)).first->second.get();
}

} // namespace site
