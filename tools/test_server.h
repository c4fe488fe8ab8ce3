#pragma once

// An HTTPS server on loopback, run in its own thread inside a test process.

#include "test_certs.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsite {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=utf-8";
    std::chrono::milliseconds delay{0}; // wait before answering; cut short when the server stops
};

struct LoggedRequest {
    // The client's address and port: requests on one connection share it.
    std::string connection;
    std::chrono::steady_clock::time_point received;
    std::string target; // the raw request target as sent, NOT percent-decoded
    // As received, minus the REMOTE_/LOCAL_ entries that httplib adds; httplib keeps them sorted
    // by name, so their order is not the order on the wire.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method;
    std::string path; // percent-decoded, without the query

    // The value of the first header of that name, compared without regard to case; "" if none.
    std::string header(const std::string &name) const;
};

struct ServerOptions {
    // Whether a connection stays open for further requests, and for how long while idle. Without
    // it every response closes its connection ("Connection: close").
    bool keep_alive = false;
    std::chrono::seconds idle_timeout{5};
    int port = 0; // 0 for an ephemeral one
};

class Server {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // Listens on 127.0.0.1 (an ephemeral port unless `options` name one), serving HTTPS with the
    // given cert/key; starts its thread; returns when it accepts connections. Throws
    // std::runtime_error on failure.
    Server(const std::string &cert_file, const std::string &key_file,
           const ServerOptions &options = {});
    ~Server(); // stops and joins
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int port() const;
    std::string address() const; // "https://localhost:PORT"

    // Exact match on the decoded path; replaces what was set for that path before.
    void set(const std::string &path, Reply reply);
    // For redirects, chunked endless bodies etc.; runs on one of the server's threads.
    void set_handler(const std::string &path, Handler handler);

    std::vector<LoggedRequest> requests() const; // thread-safe copy, in arrival order
    void clear_requests();
    // The connections that the requests logged came on.
    std::size_t connections() const;

    // For handlers: waits for the given time, or less when the server stops. Returns false if it
    // is stopping, so an endless body can end.
    bool pause(std::chrono::milliseconds duration) const;

private:
    httplib::Server::HandlerResponse answer(const httplib::Request &request,
                                            httplib::Response &response);

    httplib::SSLServer server_;
    int port_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable stop_signal_;
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    std::map<std::string, Handler> handlers_;
    std::vector<LoggedRequest> requests_;
};

// Serves the sample site's pages: all three list pages and every listed number's message page.
void serve_sample_site(Server &server);
// Serves the same listings and messages in the sample site's other markup, at its other paths
// (sample::other_list_page_path, sample::other_message_page_path).
void serve_other_markup(Server &server);

} // namespace testsite
