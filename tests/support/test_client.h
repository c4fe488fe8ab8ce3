#pragma once

// Reaching the loopback HTTPS test server as Kelmora reaches a site, with the test CA as the one
// trusted CA, for the tests and the benchmarks.

#include "site/client.h"
#include "site/net/http.h"
#include "test_certs.h"
#include "test_server.h"

namespace testsite {

// `options` with the test CA in place of the system store.
inline site::RequestOptions trusting_test_ca(site::RequestOptions options = {}) {
    options.ca_file = cert_path("ca.pem");
    return options;
}

// A client of the site that `server` serves, sending the usual headers, with `options` trusting
// the test CA.
inline site::Client test_client(const Server &server, site::RequestOptions options = {}) {
    return site::Client(server.address(), site::default_headers(), trusting_test_ca(options));
}

} // namespace testsite
