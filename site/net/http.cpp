#include "site/net/http.h"

#include "site/base/error.h"
#include "site/net/trust_store.h"
#include "site/text/ascii.h"

#include <curl/curl.h>
#include <curl/multi.h>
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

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

struct MultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH *handle) const { curl_share_cleanup(handle); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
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
    CURL *handle = nullptr;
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
    // OpenSSL's limit on the site's certificate message, once the site sent a larger one.
    std::optional<long> certificate_message_limit;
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

void keep_connection_certificate(Transfer &transfer);

int on_request(void *user, char *, char *, int, int) {
    auto &transfer = *static_cast<Transfer *>(user);
    transfer.awaiting_body = true;
    keep_connection_certificate(transfer);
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

// A request on a kept connection, or on one whose TLS session was resumed, sees no handshake of its
// own: its certificate is the one that the connection's handshake checked.
void keep_connection_certificate(Transfer &transfer) {
    if (!transfer.trace || transfer.trace->certificate)
        return;
    const curl_tlssessioninfo *tls = nullptr;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
        tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
        return;
    SSL *ssl = static_cast<SSL *>(tls->internals);
    if (X509 *certificate = SSL_get0_peer_certificate(ssl)) {
        try {
            transfer.trace->certificate =
                certificate_info(certificate, SSL_get_verify_result(ssl) == X509_V_OK);
        } catch (const std::exception &) {
        }
    }
}

void keep_peer_certificate(SSL_CTX *ssl_ctx, Trace *trace) {
    SSL_CTX_set_cert_verify_callback(ssl_ctx, verify_and_keep_certificate, trace);
}

// Where a site connection's context keeps its transfer, for the event callback below.
int transfer_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL refuses a certificate message above its limit (100 KiB) before it reads a certificate,
// so that the site would seem to present none: the refusal is told apart as OpenSSL sends its
// alert, at the certificate's place in the handshake.
void on_tls_event(const SSL *ssl, int where, int) {
    if ((where & SSL_CB_WRITE_ALERT) != SSL_CB_WRITE_ALERT ||
        SSL_get_state(ssl) != TLS_ST_CR_CERT ||
        ERR_GET_REASON(ERR_peek_last_error()) != SSL_R_EXCESSIVE_MESSAGE_SIZE)
        return;
    SSL_CTX *context = SSL_get_SSL_CTX(ssl);
    if (auto *transfer = static_cast<Transfer *>(SSL_CTX_get_ex_data(context, transfer_index())))
        transfer->certificate_message_limit = SSL_CTX_get_max_cert_list(context);
}

void watch_certificate_message(SSL_CTX *ssl_ctx, Transfer *transfer) {
    if (transfer_index() >= 0 && SSL_CTX_set_ex_data(ssl_ctx, transfer_index(), transfer) == 1)
        SSL_CTX_set_info_callback(ssl_ctx, on_tls_event);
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
    auto &transfer = *static_cast<Transfer *>(user);
    SSL_CTX_set1_cert_store(context, transfer.trust);
    if (is_proxy_connection(context))
        return CURLE_OK;
    // A kept connection outlives the request that opened it, and with it the transfer and trace
    // that the callbacks below write to: no handshake may come after the first.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    watch_certificate_message(context, &transfer);
    if (transfer.trace)
        keep_peer_certificate(context, transfer.trace);
    return require_subject_alt_name(handle, context);
}

class Easy {
public:
    explicit Easy(const std::string &url) : name_(request_name(url)), handle_(curl_easy_init()) {
        if (!handle_)
            throw Error(name_ + ": libcurl could not create a handle");
        errors_[0] = '\0';
        set(CURLOPT_ERRORBUFFER, errors_);
    }
    // libcurl keeps the address of errors_: the handle stays where it was made.
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;

    template <typename Value> void set(CURLoption option, Value value) {
        const CURLcode code = curl_easy_setopt(handle_.get(), option, value);
        if (code != CURLE_OK)
            throw Error(name_ + ": cannot set a request option: " + curl_easy_strerror(code));
    }

    template <typename Value> void info(CURLINFO item, Value *value) const {
        const CURLcode code = curl_easy_getinfo(handle_.get(), item, value);
        if (code != CURLE_OK)
            throw Error(name_ + ": cannot read the response: " + curl_easy_strerror(code));
    }

    // A callback and the pointer that libcurl hands it, which go together.
    template <typename Callback>
    void set_callback(CURLoption function, Callback callback, CURLoption data, void *user) {
        set(function, callback);
        set(data, user);
    }

    CURLcode perform() { return curl_easy_perform(handle_.get()); }
    CURL *handle() const { return handle_.get(); }
    const char *details() const { return errors_; }
    // "GET " and the address, where the request's errors begin.
    const std::string &name() const { return name_; }

private:
    std::string name_;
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

// What a failed transfer means for its user; the certificate's flaw as OpenSSL found it.
Failure failure_of(const Easy &easy, CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return Failure::unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::timed_out;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return Failure::unexpected_page;
    case CURLE_PEER_FAILED_VERIFICATION:
        break;
    default:
        return Failure::other;
    }
    long result = X509_V_OK;
    long proxy_result = X509_V_OK;
    if (curl_easy_getinfo(easy.handle(), CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK ||
        curl_easy_getinfo(easy.handle(), CURLINFO_PROXY_SSL_VERIFYRESULT, &proxy_result) !=
            CURLE_OK ||
        proxy_result != X509_V_OK)
        return Failure::certificate_untrusted;
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Failure::certificate_expired;
    // The chain was good but libcurl's own check of the name failed.
    case X509_V_OK:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return Failure::certificate_name;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return Failure::certificate_issuer;
    default:
        return Failure::certificate_untrusted;
    }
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
        throw Error(request_name(url) + ": HTTP status " + std::to_string(status),
                    Failure::http_status);
}

std::string request_name(std::string_view url) {
    std::string name = "GET ";
    name += url;
    return name;
}

namespace {

HeaderList header_list_of(const Easy &easy, const Headers &headers) {
    HeaderList header_list;
    for (const auto &[name, value] : headers) {
        curl_slist *appended = curl_slist_append(header_list.get(), (name + ": " + value).c_str());
        if (!appended)
            throw Error(easy.name() + ": out of memory for the request headers");
        header_list.release();
        header_list.reset(appended);
    }
    return header_list;
}

bool has_http2() {
    static const bool http2 =
        (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTP2) != 0;
    return http2;
}

// The options that every request sets alike. libcurl loads no certificates of its own (no CA
// file or directory, for the site or a proxy, and nothing cached): every connection is given the
// process's store (on_tls_context), and libcurl would add what it loads to the store that a
// connection has, which is the shared one.
struct FixedOption {
    CURLoption option;
    long value;
};
constexpr FixedOption fixed_options[] = {
    {CURLOPT_HTTPGET, 1L},
    {CURLOPT_FOLLOWLOCATION, 1L},
    {CURLOPT_SSL_VERIFYPEER, 1L},
    {CURLOPT_SSL_VERIFYHOST, 2L},
    {CURLOPT_PROXY_SSL_VERIFYPEER, 1L},
    {CURLOPT_PROXY_SSL_VERIFYHOST, 2L},
    {CURLOPT_PROXY_SSLVERSION, proxy_tls_versions},
    {CURLOPT_CA_CACHE_TIMEOUT, 0L},
    {CURLOPT_NOSIGNAL, 1L},
};
constexpr CURLoption no_certificate_files[] = {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO,
                                               CURLOPT_PROXY_CAPATH};

// Everything a request needs but the URL's transfer itself; `transfer` and `header_list` must
// live as long as the handle is used.
void configure(Easy &easy, Transfer &transfer, const std::string &url,
               const HeaderList &header_list) {
    const RequestOptions &options = transfer.options;
    transfer.handle = easy.handle();
    for (const FixedOption &fixed : fixed_options)
        easy.set(fixed.option, fixed.value);
    for (const CURLoption option : no_certificate_files)
        easy.set(option, static_cast<const char *>(nullptr));
    easy.set(CURLOPT_URL, url.c_str());
    easy.set(CURLOPT_HTTPHEADER, header_list.get());
    easy.set(CURLOPT_PROTOCOLS_STR, "https");
    easy.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // HTTP/2 where the site offers it in the handshake; a libcurl built without it (as the
    // Windows one is) speaks HTTP/1.1.
    if (has_http2())
        easy.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    easy.set(CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
    easy.set(CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    easy.set(CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    easy.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    try {
        transfer.trust = trust_store(options.ca_file, options.ca_path);
    } catch (const Error &error) {
        throw error.within(easy.name() + ": ");
    }
    easy.set_callback(CURLOPT_SSL_CTX_FUNCTION, on_tls_context, CURLOPT_SSL_CTX_DATA, &transfer);
    easy.set_callback(CURLOPT_WRITEFUNCTION, on_body, CURLOPT_WRITEDATA, &transfer);
    easy.set_callback(CURLOPT_HEADERFUNCTION, on_header, CURLOPT_HEADERDATA, &transfer);
    easy.set_callback(CURLOPT_PREREQFUNCTION, on_request, CURLOPT_PREREQDATA, &transfer);
}

// The response of a transfer that ended with `code`, or its error.
Response finish(const Easy &easy, Transfer &transfer, const std::string &url, CURLcode code) {
    const RequestOptions &options = transfer.options;
    const std::string &name = easy.name();
    if (transfer.trace)
        record_response(easy, transfer, *transfer.trace);
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
        throw Error(name + ": response body larger than " + size_text(options.max_body_bytes),
                    Failure::page_refused);
    if (transfer.headers_too_large)
        throw Error(name + ": response headers larger than " + size_text(options.max_header_bytes),
                    Failure::page_refused);
    if (transfer.two_lengths)
        throw Error(name + ": response has two different Content-Length values",
                    Failure::unexpected_page);
    // libcurl's own limit on one header line, which it reports as running out of memory.
    if (code == CURLE_OUT_OF_MEMORY && transfer.awaiting_body)
        throw Error(name + ": response header line longer than " + size_text(CURL_MAX_HTTP_HEADER),
                    Failure::page_refused);
    if (code != CURLE_OK && transfer.certificate_message_limit) {
        if (transfer.trace)
            transfer.trace->certificate_message_too_large = true;
        throw Error(name + ": the site's certificate message is larger than " +
                        size_text(static_cast<std::size_t>(*transfer.certificate_message_limit)) +
                        ", which no certificate chain needs",
                    Failure::certificate_untrusted);
    }
    if (code != CURLE_OK) {
        std::string message = name + ": " + curl_easy_strerror(code);
        std::string details = easy.details();
        while (!details.empty() && (details.back() == '\n' || details.back() == '\r'))
            details.pop_back();
        if (!details.empty())
            message += " (" + details + ")";
        throw Error(message, failure_of(easy, code));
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

} // namespace

Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options,
               Trace *trace) {
    global_init();
    Easy easy(url);
    Transfer transfer(options);
    transfer.trace = trace;
    const HeaderList header_list = header_list_of(easy, headers);
    configure(easy, transfer, url, header_list);
    return finish(easy, transfer, url, easy.perform());
}

Response FetchResult::take() {
    if (error_)
        std::rethrow_exception(error_);
    return std::move(response_);
}

namespace {

// One request of Connections, from its start to its end.
struct KeptRequest {
    KeptRequest(const std::string &address, const Headers &headers,
                const RequestOptions &request_options, Trace *trace, Connections::Done on_done)
        : url(address), options(request_options), easy(url), transfer(options),
          header_list(header_list_of(easy, headers)), done(std::move(on_done)) {
        transfer.trace = trace;
        configure(easy, transfer, url, header_list);
    }

    std::string url;
    RequestOptions options;
    Easy easy;
    Transfer transfer;
    HeaderList header_list;
    Connections::Done done;
};

} // namespace

struct Connections::State {
    ~State() { drop_requests(); }

    void drop_requests() {
        for (const auto &[handle, request] : requests)
            curl_multi_remove_handle(multi.get(), handle);
        requests.clear();
    }

    // The TLS sessions, which libcurl keeps with each handle unless they are shared; the multi
    // handle keeps the connections and the addresses looked up.
    ShareHandle share;
    MultiHandle multi;
    // The store that every connection trusts, set by the first request.
    X509_STORE *trust = nullptr;
    std::map<CURL *, std::unique_ptr<KeptRequest>> requests;
    bool running = false;
};

Connections::Connections() : state_(std::make_unique<State>()) {
    global_init();
    state_->share.reset(curl_share_init());
    state_->multi.reset(curl_multi_init());
    if (!state_->share || !state_->multi ||
        curl_share_setopt(state_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) !=
            CURLSHE_OK)
        throw Error("libcurl could not create a connection cache");
}

Connections::~Connections() = default;

void Connections::start(const std::string &url, const Headers &headers,
                        const RequestOptions &options, Trace *trace, Done done) {
    auto request = std::make_unique<KeptRequest>(url, headers, options, trace, std::move(done));
    // libcurl tells TLS sessions apart by host and its own trust options, which are the same for
    // every store: one store for every connection keeps a session from meeting another store.
    if (!state_->trust)
        state_->trust = request->transfer.trust;
    else if (request->transfer.trust != state_->trust)
        throw Error(request->easy.name() +
                    ": these kept connections trust other certificate authorities");
    request->easy.set(CURLOPT_SHARE, state_->share.get());
    CURL *handle = request->easy.handle();
    if (curl_multi_add_handle(state_->multi.get(), handle) != CURLM_OK)
        throw Error(request->easy.name() + ": libcurl could not start the request");
    state_->requests.emplace(handle, std::move(request));
}

void Connections::run() {
    State &state = *state_;
    if (state.running)
        throw Error("requests on kept connections were run from within their own run");
    state.running = true;
    try {
        while (!state.requests.empty()) {
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(state.multi.get(), &running);
                code != CURLM_OK)
                throw Error(std::string("libcurl failed running the requests: ") +
                            curl_multi_strerror(code));
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(state.multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL *handle = message->easy_handle;
                const CURLcode result = message->data.result;
                curl_multi_remove_handle(state.multi.get(), handle);
                auto node = state.requests.extract(handle);
                KeptRequest &request = *node.mapped();
                std::optional<FetchResult> outcome;
                try {
                    outcome.emplace(finish(request.easy, request.transfer, request.url, result));
                } catch (...) {
                    outcome.emplace(std::current_exception());
                }
                request.done(std::move(*outcome));
            }
            if (state.requests.empty() || running == 0)
                continue;
            if (const CURLMcode code =
                    curl_multi_poll(state.multi.get(), nullptr, 0, 1000, nullptr);
                code != CURLM_OK)
                throw Error(std::string("libcurl failed waiting for the requests: ") +
                            curl_multi_strerror(code));
        }
    } catch (...) {
        state.drop_requests();
        state.running = false;
        throw;
    }
    state.running = false;
}

Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options,
               Connections &connections, Trace *trace) {
    std::optional<FetchResult> outcome;
    connections.start(url, headers, options, trace,
                      [&outcome](FetchResult result) { outcome.emplace(std::move(result)); });
    connections.run();
    return outcome->take();
}

} // namespace site
