#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

using Headers = std::map<std::string, std::string>;

// The header map sent with every page request: the one header of our own.
Headers default_headers();

struct RequestOptions {
    long connect_timeout_ms = 10'000;
    long total_timeout_ms = 15'000;
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    std::size_t max_header_bytes = 256 * 1024;
    int max_redirects = 5;
    // CA bundle to trust instead of the system store; empty for the system store.
    std::string ca_file;
    // The system store's directory of hashed certificates, searched only while ca_file is empty;
    // empty for libcurl's own (/etc/ssl/certs on Debian). Tests point it elsewhere.
    std::string ca_path;
    // Whether a final status outside 200-299 fails the request instead of giving its body.
    bool refuse_error_status = false;
};

struct Response {
    long status = 0;
    std::string content_type;
    std::string body;
};

// The certificate that a server presented in its TLS handshake, read whether or not it passed.
struct CertificateInfo {
    // Distinguished names in the one-line form of RFC 2253, most specific first
    // ("CN=localhost,O=Kelmora"), with non-ASCII characters kept as UTF-8.
    std::string subject;
    std::string issuer;
    // The DNS and IP entries of the subjectAltName, in the certificate's order.
    std::vector<std::string> names;
    std::string not_after; // "YYYY-MM-DDTHH:MM:SSZ"
    long days_left = 0;    // whole days from now to not_after, negative once past
    // Whether it passed the checks of the request: chain, dates and host name.
    bool trusted = false;
};

// What a request learnt on its way, kept when it fails as well.
struct Trace {
    // Known once a response began: the last response's status, the body bytes received and
    // the time that the request took.
    std::optional<long> status;
    std::optional<std::size_t> bytes;
    std::optional<double> seconds;
    // The certificate of the site's first TLS handshake that reached one, or, on a kept
    // connection or a resumed TLS session, the one that its handshake checked; an HTTPS proxy's
    // is not kept.
    std::optional<CertificateInfo> certificate;
    // Whether a handshake failed as the site's certificate message was too large to be read.
    bool certificate_message_too_large = false;
};

// An HTTPS GET with peer and host verification, only https for the request and its redirects,
// and bounded time, body and headers. The host must match a subjectAltName of the certificate:
// its common name is never looked at. Throws site::Error naming the address on any failure;
// the HTTP status is reported, and judged only with refuse_error_status.
// With a trace, fills it in as the request goes, so that a failed request still tells what came.
Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options,
               Trace *trace = nullptr);

// The outcome of one request made through Connections: its response, or the error that fetch
// would have thrown for it.
class FetchResult {
public:
    explicit FetchResult(Response response) : response_(std::move(response)) {}
    explicit FetchResult(std::exception_ptr error) : error_(std::move(error)) {}

    // The response; throws the request's error when it failed.
    Response take();

private:
    Response response_;
    std::exception_ptr error_;
};

// Connections kept open from one request to the next for as long as this object lives, with the
// TLS sessions of their handshakes, and requests run side by side on them: HTTP/1.1 keep-alive,
// HTTP/2 where the site offers it and libcurl has it. A kept connection that the site has closed
// is replaced by a new one. Every new connection is checked as fetch checks its own; a TLS session
// is resumed only for the host that it was made with, and every request through one Connections
// must trust the same certificate store. Each request keeps its own time limits and body cap.
// Not for use from more than one thread at a time.
class Connections {
public:
    Connections();
    ~Connections();
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;

    using Done = std::function<void(FetchResult result)>;
    // Starts a request as fetch would make it; run() hands its outcome to `done`, which may start
    // further requests. `trace` must live until then.
    void start(const std::string &url, const Headers &headers, const RequestOptions &options,
               Trace *trace, Done done);

    // Runs the requests started until each has ended and been handed to its `done`. An exception
    // from a `done` ends the requests still running, unanswered, and is thrown.
    void run();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// fetch, on one of the connections that `connections` keeps.
Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options,
               Connections &connections, Trace *trace = nullptr);

// Throws fetch's error for a final status that `options` refuse.
void refuse_error_status(const std::string &url, long status, const RequestOptions &options);

// How the request for `url` names itself where its errors begin: "GET " and the address.
std::string request_name(std::string_view url);

} // namespace site
