#pragma once

#include <cstddef>
#include <map>
#include <string>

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

// An HTTPS GET with peer and host verification, only https for the request and its redirects,
// and bounded time, body and headers. The host must match a subjectAltName of the certificate:
// its common name is never looked at. Throws site::Error naming the address on any failure;
// the HTTP status is reported, and judged only with refuse_error_status.
Response fetch(const std::string &url, const Headers &headers, const RequestOptions &options);

} // namespace site
