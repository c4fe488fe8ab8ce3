#include "site/net/trust_store.h"

#include "site/base/error.h"
#include "site/text/escape.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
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
struct NameFree {
    void operator()(X509_NAME *name) const { X509_NAME_free(name); }
};

unsigned char byte(char c) {
    return static_cast<unsigned char>(c);
}

// One DER element: its tag, its contents and the whole of it.
struct Element {
    unsigned char tag = 0;
    std::string_view contents;
    std::string_view whole;
};

// Reads the element that `der` starts with and moves `der` past it; false when `der` starts with
// no element of DER's definite-length form.
bool read_element(std::string_view &der, Element &element) {
    if (der.size() < 2 || (byte(der[0]) & 0x1F) == 0x1F)
        return false;
    std::size_t length = byte(der[1]);
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes)
            return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = length << 8 | byte(der[2 + i]);
        header += bytes;
    }
    if (der.size() - header < length)
        return false;
    element = {byte(der[0]), der.substr(header, length), der.substr(0, header + length)};
    der.remove_prefix(header + length);
    return true;
}

constexpr unsigned char sequence = 0x30;
constexpr unsigned char set = 0x31;

// A key that every name equal to this one by X509_NAME_cmp has too, read from the name's DER:
// each value's ASCII letters and digits, lowercased. OpenSSL compares names by a canonical form
// that keeps their attributes in order and re-encodes each value in UTF-8 with ASCII case and
// white space folded; this is what survives of a value in it. Empty when the DER is no name.
std::string name_key(std::string_view der) {
    Element name;
    if (!read_element(der, name) || name.tag != sequence)
        return {};
    std::string key = "|";
    for (std::string_view names = name.contents; !names.empty();) {
        Element relative;
        if (!read_element(names, relative) || relative.tag != set)
            return {};
        for (std::string_view attributes = relative.contents; !attributes.empty();) {
            Element attribute, type, value;
            std::string_view parts;
            if (!read_element(attributes, attribute) || attribute.tag != sequence ||
                !read_element(parts = attribute.contents, type) || !read_element(parts, value))
                return {};
            // BMPString and UniversalString hold two and four bytes a character; the others one
            // byte, or several bytes above 0x7F.
            const std::size_t width = value.tag == 0x1E ? 2 : value.tag == 0x1C ? 4 : 1;
            for (std::size_t i = 0; i + width <= value.contents.size(); i += width) {
                unsigned long c = 0;
                for (std::size_t j = 0; j < width; ++j)
                    c = c << 8 | byte(value.contents[i + j]);
                if (c < 0x80 && std::isalnum(static_cast<int>(c)))
                    key += static_cast<char>(std::tolower(static_cast<int>(c)));
            }
            key += '|';
        }
    }
    return key;
}

// The certificates of a CA file, kept in DER, for a store's lookup.
struct CaFileCertificates {
    struct Entry {
        PemCertificate certificate;
        std::size_t subject_at = 0;
        std::size_t subject_size = 0;
        // Decoded when a lookup's key first matches it.
        std::unique_ptr<X509_NAME, NameFree> subject;
        bool decoded = false;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::unordered_multimap<std::string, std::size_t> by_key;
    // Those whose subject name_key could not read, which every lookup tries.
    std::vector<std::size_t> unkeyed;
};

// The store's lookup of a certificate by subject, as OpenSSL's lookup of a hashed directory does
// it: every certificate of that subject is decoded and added to the store, which keeps it, and
// `found` borrows one of them from the store.
int look_up(X509_LOOKUP *lookup, X509_LOOKUP_TYPE type, const X509_NAME *subject,
            X509_OBJECT *found) {
    if (type != X509_LU_X509)
        return 0;
    auto &file = *static_cast<CaFileCertificates *>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE *store = X509_LOOKUP_get_store(lookup);
    const unsigned char *subject_der = nullptr;
    std::size_t subject_size = 0;
    if (X509_NAME_get0_der(subject, &subject_der, &subject_size) != 1)
        return 0;
    bool named = false;
    const auto try_entry = [&](CaFileCertificates::Entry &entry) {
        const std::string &der = entry.certificate.der;
        if (!entry.subject) {
            const auto *read =
                reinterpret_cast<const unsigned char *>(der.data()) + entry.subject_at;
            entry.subject.reset(
                d2i_X509_NAME(nullptr, &read, static_cast<long>(entry.subject_size)));
        }
        if (!entry.subject || X509_NAME_cmp(entry.subject.get(), subject) != 0)
            return;
        named = true;
        if (entry.decoded)
            return;
        entry.decoded = true;
        const auto *read = reinterpret_cast<const unsigned char *>(der.data());
        const auto length = static_cast<long>(der.size());
        const std::unique_ptr<X509, X509Free> full(entry.certificate.with_trust_settings
                                                       ? d2i_X509_AUX(nullptr, &read, length)
                                                       : d2i_X509(nullptr, &read, length));
        if (full)
            X509_STORE_add_cert(store, full.get());
    };
    {
        const std::lock_guard<std::mutex> lock(file.mutex);
        const std::string key =
            name_key({reinterpret_cast<const char *>(subject_der), subject_size});
        if (key.empty()) {
            for (CaFileCertificates::Entry &entry : file.entries)
                try_entry(entry);
        } else {
            const auto [from, to] = file.by_key.equal_range(key);
            for (auto i = from; i != to; ++i)
                try_entry(file.entries[i->second]);
            for (const std::size_t i : file.unkeyed)
                try_entry(file.entries[i]);
        }
    }
    if (!named) {
        ERR_clear_error();
        return 0;
    }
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
        ca_file_lookup = X509_LOOKUP_meth_new("Kelmora CA file");
        if (ca_file_lookup) {
            X509_LOOKUP_meth_set_get_by_subject(ca_file_lookup, look_up);
            X509_LOOKUP_meth_set_free(ca_file_lookup, free_certificates);
        }
    }
    ~Stores() {
        // The stores first: their lookups use the method.
        made.clear();
        X509_LOOKUP_meth_free(ca_file_lookup);
    }
    Stores(const Stores &) = delete;
    Stores &operator=(const Stores &) = delete;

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

void CrlFree::operator()(X509_CRL *crl) const {
    X509_CRL_free(crl);
}

std::string_view subject_of(std::string_view der) {
    Element certificate, signed_part, field;
    // What may follow the certificate, trust settings or not, is not looked at.
    if (!read_element(der, certificate) || certificate.tag != sequence)
        return {};
    std::string_view fields = certificate.contents;
    if (!read_element(fields, signed_part) || signed_part.tag != sequence)
        return {};
    fields = signed_part.contents;
    // [0] version, if not 1; serial number; signature algorithm, issuer, validity; subject.
    if (!read_element(fields, field))
        return {};
    if (field.tag == 0xA0 && !read_element(fields, field))
        return {};
    if (field.tag != 0x02)
        return {};
    for (int i = 0; i < 4; ++i)
        if (!read_element(fields, field) || field.tag != sequence)
            return {};
    return field.whole;
}

OwnedStore store_of(std::vector<PemCertificate> certificates, std::vector<OwnedCrl> crls) {
    OwnedStore store = new_store();
    for (const OwnedCrl &crl : crls)
        if (X509_STORE_add_crl(store.get(), crl.get()) != 1) {
            ERR_clear_error();
            throw Error("out of memory");
        }
    auto file = std::make_unique<CaFileCertificates>();
    file->entries.reserve(certificates.size());
    for (PemCertificate &certificate : certificates) {
        const std::string_view subject = subject_of(certificate.der);
        if (subject.empty())
            throw Error("a certificate without its outline");
        const std::size_t index = file->entries.size();
        const std::string key = name_key(subject);
        if (key.empty())
            file->unkeyed.push_back(index);
        else
            file->by_key.emplace(key, index);
        const auto at = static_cast<std::size_t>(subject.data() - certificate.der.data());
        file->entries.push_back({std::move(certificate), at, subject.size(), nullptr, false});
    }
    X509_LOOKUP *lookup = nullptr;
    if (X509_LOOKUP_METHOD *method = stores().ca_file_lookup)
        lookup = X509_STORE_add_lookup(store.get(), method);
    if (!lookup || X509_LOOKUP_set_method_data(lookup, file.get()) != 1) {
        ERR_clear_error();
        throw Error("out of memory");
    }
    file.release();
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
