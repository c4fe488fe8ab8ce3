#include "http.h"

#include "ascii.h"
#include "error.h"
#include "trust_store.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

namespace site {
namespace {

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char *text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error("libcurl could not be initialised");
    });
}

struct Transfer {
    explicit Transfer(const RequestOptions &options) : options(options) {}

    const RequestOptions &options;
    // What every TLS connection of the request trusts, the proxy's as well as the site's.
    X509_STORE *trust = nullptr;
    // Where the site's certificate is kept, when the caller asked for it.
    Trace *trace = nullptr;
    std::string body;
    std::size_t header_bytes = 0;
    bool body_too_large = false;
    bool headers_too_large = false;
    // The Content-Length of the response being read, as sent; empty while it has none.
    std::string content_length;
    bool two_lengths = false;
    // From sending a request to its first body byte, when only a header line is being read.
    bool awaiting_body = false;
};

// Room for the whole body at its first bytes, as its Content-Length gives it within the cap, so
// that a large page is not held twice while its buffer grows. Encoded bodies outgrow it.
void reserve_for_length(Transfer &transfer) {
    const std::string &length = transfer.content_length;
    std::uintmax_t bytes = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error == std::errc() && end == length.data() + length.size() && bytes > 0)
        transfer.body.reserve(static_cast<std::size_t>(
            std::min<std::uintmax_t>(bytes, transfer.options.max_body_bytes)));
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    const std::size_t bytes = size * count;
    transfer.awaiting_body = false;
    // Chunked and unsized bodies are not bounded by CURLOPT_MAXFILESIZE, so count here.
    if (bytes > transfer.options.max_body_bytes - transfer.body.size()) {
        transfer.body_too_large = true;
        return 0;
    }
    if (transfer.body.empty())
        reserve_for_length(transfer);
    transfer.body.append(data, bytes);
    return bytes;
}

int on_request(void *user, char *, char *, int, int) {
    static_cast<Transfer *>(user)->awaiting_body = true;
    return CURL_PREREQFUNC_OK;
}

// False when the line gives a Content-Length other than one given before in the same response,
// in another header or in a list within one; libcurl would silently take one of them.
bool lengths_agree(Transfer &transfer, std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        transfer.content_length.clear();
        return true;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !ascii::equals_ignoring_case(line.substr(0, colon), "content-length"))
        return true;
    std::string_view values = line.substr(colon + 1);
    while (true) {
        const std::size_t comma = values.find(',');
        const std::string_view value = ascii::trim_spaces(values.substr(0, comma));
        if (transfer.content_length.empty())
            transfer.content_length = value;
        else if (value != transfer.content_length)
            return false;
        if (comma == std::string_view::npos)
            return true;
        values.remove_prefix(comma + 1);
    }
}

std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    const std::size_t bytes = size * count;
    transfer.header_bytes += bytes;
    if (transfer.header_bytes > transfer.options.max_header_bytes) {
        transfer.headers_too_large = true;
        return 0;
    }
    if (!lengths_agree(transfer, std::string_view(data, bytes))) {
        transfer.two_lengths = true;
        return 0;
    }
    return bytes;
}

// The host of `url` as libcurl connects to it: IPv4 numbers normalised, IPv6 in brackets.
std::string host_of(const char *url) {
    const UrlHandle handle(curl_url());
    char *host = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    const CurlText owned(host);
    return host;
}

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct GeneralNamesFree {
    void operator()(GENERAL_NAMES *names) const { GENERAL_NAMES_free(names); }
};

std::string name_text(const X509_NAME *name) {
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // RFC 2253 escapes every byte above 0x7F; UTF-8 stays readable without that.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// An IPv4 address in dotted decimal, an IPv6 one in the shortest form ("::1").
std::string address_text(const ASN1_OCTET_STRING *address) {
    const int length = ASN1_STRING_length(address);
    if (length != 4 && length != 16)
        return {};
    char text[64];
    return inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(address), text,
                     sizeof text)
               ? text
               : std::string();
}

std::vector<std::string> alt_names(X509 *certificate) {
    std::vector<std::string> names;
    const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> entries(static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; entries && i < sk_GENERAL_NAME_num(entries.get()); ++i) {
        const GENERAL_NAME *entry = sk_GENERAL_NAME_value(entries.get(), i);
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING *dns = entry->d.dNSName;
            names.emplace_back(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns)),
                               static_cast<std::size_t>(ASN1_STRING_length(dns)));
        } else if (entry->type == GEN_IPADD) {
            if (std::string address = address_text(entry->d.iPAddress); !address.empty())
                names.push_back(std::move(address));
        }
    }
    return names;
}

CertificateInfo certificate_info(X509 *certificate, bool trusted) {
    CertificateInfo info;
    info.subject = name_text(X509_get_subject_name(certificate));
    info.issuer = name_text(X509_get_issuer_name(certificate));
    info.names = alt_names(certificate);
    const ASN1_TIME *not_after = X509_get0_notAfter(certificate);
    std::tm time{};
    if (not_after && ASN1_TIME_to_tm(not_after, &time) == 1) {
        char text[80];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.tm_year + 1900,
                      time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
        info.not_after = text;
    }
    int days = 0, seconds = 0;
    if (not_after && ASN1_TIME_diff(&days, &seconds, nullptr, not_after) == 1)
        info.days_left = days;
    info.trusted = trusted;
    return info;
}

// Verifies the chain as OpenSSL would, and keeps the server's certificate whatever the outcome.
int verify_and_keep_certificate(X509_STORE_CTX *store, void *trace_data) {
    const int verified = X509_verify_cert(store);
    auto &trace = *static_cast<Trace *>(trace_data);
    X509 *certificate = X509_STORE_CTX_get0_cert(store);
    if (!trace.certificate && certificate) {
        // No exception may cross OpenSSL: out of memory, the certificate stays unknown.
        try {
            trace.certificate = certificate_info(certificate, verified == 1);
        } catch (const std::exception &) {
        }
    }
    return verified;
}

void keep_peer_certificate(SSL_CTX *ssl_ctx, Trace *trace) {
    SSL_CTX_set_cert_verify_callback(ssl_ctx, verify_and_keep_certificate, trace);
}

// The host check of the site's TLS connections. libcurl's own falls back to the common name when
// a certificate has no subjectAltName, so OpenSSL checks the host too, against the subjectAltNames
// only; libcurl's checks stay on.
CURLcode require_subject_alt_name(CURL *handle, SSL_CTX *context) {
    const char *url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return CURLE_SSL_CONNECT_ERROR;
    std::string host = host_of(url);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return CURLE_SSL_CONNECT_ERROR;
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // An address is matched against IP entries, a name against DNS entries.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1)
        return CURLE_OK;
    ERR_clear_error();
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1
               ? CURLE_OK
               : CURLE_SSL_CONNECT_ERROR;
}

// libcurl calls the context callback for an HTTPS proxy's TLS connection as well, and tells the
// two kinds apart only by the options that each was given: the proxy's alone names TLS 1.3 as
// its highest version, the highest that OpenSSL has anyway.
constexpr long proxy_tls_versions = CURL_SSLVERSION_DEFAULT | CURL_SSLVERSION_MAX_TLSv1_3;

bool is_proxy_connection(SSL_CTX *context) {
    return SSL_CTX_get_max_proto_version(context) == TLS1_3_VERSION;
}

// Called for every new TLS connection, to the site, to a redirect's host and to an HTTPS proxy,
// before its handshake.
CURLcode on_tls_context(CURL *handle, void *ssl_ctx, void *user) {
    auto *context = static_cast<SSL_CTX *>(ssl_ctx);
    const auto &transfer = *static_cast<const Transfer *>(user);
    SSL_CTX_set1_cert_store(context, transfer.trust);
    if (is_proxy_connection(context))
        return CURLE_OK;
    if (transfer.trace)
        keep_peer_certificate(context, transfer.trace);
    return require_subject_alt_name(handle, context);
}

class Easy {
public:
    explicit Easy(const std::string &url) : url_(url), handle_(curl_easy_init()) {
        if (!handle_)
            throw Error("GET " + url_ + ": libcurl could not create a handle");
        errors_[0] = '\0';
        set(CURLOPT_ERRORBUFFER, errors_);
    }
    // libcurl keeps the address of errors_: the handle stays where it was made.
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;

    template <typename Value> void set(CURLoption option, Value value) {
        const CURLcode code = curl_easy_setopt(handle_.get(), option, value);
        if (code != CURLE_OK)
            throw Error("GET " + url_ +
                        ": cannot set a request option: " + curl_easy_strerror(code));
    }

    template <typename Value> void info(CURLINFO item, Value *value) const {
        const CURLcode code = curl_easy_getinfo(handle_.get(), item, value);
        if (code != CURLE_OK)
            throw Error("GET " + url_ + ": cannot read the response: " + curl_easy_strerror(code));
    }

    CURLcode perform() { return curl_easy_perform(handle_.get()); }
    const char *details() const { return errors_; }

private:
    std::string url_;
    EasyHandle handle_;
    char errors_[CURL_ERROR_SIZE];
};

void record_response(const Easy &easy, const Transfer &transfer, Trace &trace) {
    long status = 0;
    easy.info(CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        return;
    curl_off_t microseconds = 0;
    easy.info(CURLINFO_TOTAL_TIME_T, &microseconds);
    trace.status = status;
    trace.bytes = transfer.body.size();
    trace.seconds = static_cast<double>(microseconds) / 1e6;
}

std::string size_text(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

Headers default_headers() {
    return {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                           "like Gecko) Chrome/79.0.3945.88 Safari/537.36"}};
}

void refuse_error_status(const std::string &url, long status, const RequestOptions &options) {
    if (options.refuse_error_status && (status < 200 || status > 299))
        throw Error("GET " + url + ": HTTP status " + std::to_string(status));
}

Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options,
               Trace *trace) {
    global_init();
    Easy easy(url);
    Transfer transfer(options);
    transfer.trace = trace;

    HeaderList header_list;
    for (const auto &[name, value] : headers) {
        curl_slist *appended = curl_slist_append(header_list.get(), (name + ": " + value).c_str());
        if (!appended)
            throw Error("GET " + url + ": out of memory for the request headers");
        header_list.release();
        header_list.reset(appended);
    }

    easy.set(CURLOPT_URL, url.c_str());
    easy.set(CURLOPT_HTTPGET, 1L);
    easy.set(CURLOPT_HTTPHEADER, header_list.get());
    easy.set(CURLOPT_PROTOCOLS_STR, "https");
    easy.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    easy.set(CURLOPT_FOLLOWLOCATION, 1L);
    easy.set(CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
    easy.set(CURLOPT_SSL_VERIFYPEER, 1L);
    easy.set(CURLOPT_SSL_VERIFYHOST, 2L);
    easy.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    easy.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    easy.set(CURLOPT_PROXY_SSLVERSION, proxy_tls_versions);
    // Every connection is given the process's store for these options. libcurl loads no
    // certificates of its own, and keeps no store from one connection to the next: it would add
    // what it loads to the store that a connection has, which is the shared one.
    try {
        transfer.trust = trust_store(options.ca_file, options.ca_path);
    } catch (const Error &error) {
        throw Error("GET " + url + ": " + error.what());
    }
    for (const CURLoption option :
         {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH})
        easy.set(option, static_cast<const char *>(nullptr));
    easy.set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    easy.set(CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
    easy.set(CURLOPT_SSL_CTX_DATA, &transfer);
    easy.set(CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    easy.set(CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    easy.set(CURLOPT_NOSIGNAL, 1L);
    easy.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    easy.set(CURLOPT_WRITEFUNCTION, on_body);
    easy.set(CURLOPT_WRITEDATA, &transfer);
    easy.set(CURLOPT_HEADERFUNCTION, on_header);
    easy.set(CURLOPT_HEADERDATA, &transfer);
    easy.set(CURLOPT_PREREQFUNCTION, on_request);
    easy.set(CURLOPT_PREREQDATA, &transfer);

    const CURLcode code = easy.perform();
    if (trace)
        record_response(easy, transfer, *trace);
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
        throw Error("GET " + url + ": response body larger than " +
                    size_text(options.max_body_bytes));
    if (transfer.headers_too_large)
        throw Error("GET " + url + ": response headers larger than " +
                    size_text(options.max_header_bytes));
    if (transfer.two_lengths)
        throw Error("GET " + url + ": response has two different Content-Length values");
    // libcurl's own limit on one header line, which it reports as running out of memory.
    if (code == CURLE_OUT_OF_MEMORY && transfer.awaiting_body)
        throw Error("GET " + url + ": response header line longer than " +
                    size_text(CURL_MAX_HTTP_HEADER));
    if (code != CURLE_OK) {
        std::string message = "GET " + url + ": " + curl_easy_strerror(code);
        std::string details = easy.details();
        while (!details.empty() && (details.back() == '\n' || details.back() == '\r'))
            details.pop_back();
        if (!details.empty())
            message += " (" + details + ")";
        throw Error(message);
    }

    Response response;
    easy.info(CURLINFO_RESPONSE_CODE, &response.status);
    refuse_error_status(url, response.status, options);
    const char *content_type = nullptr;
    easy.info(CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type)
        response.content_type = content_type;
    response.body = std::move(transfer.body);
    return response;
}

} // namespace site
