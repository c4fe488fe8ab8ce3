#include "test_server.h"

#include "sample_content.h"
#include "site/text/ascii.h"

#include <set>
#include <stdexcept>

namespace testsite {
namespace {

bool same_name(const std::string &a, const std::string &b) {
    return site::ascii::equals_ignoring_case(a, b);
}

// httplib stores the peer's and its own address among the request headers.
bool added_by_httplib(const std::string &name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

} // namespace

std::string LoggedRequest::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        if (same_name(key, name)) {
            return value;
        }
    }
    return {};
}

Server::Server(const std::string &cert_file, const std::string &key_file,
               const ServerOptions &options)
    : server_(cert_file.c_str(), key_file.c_str()) {
    if (!server_.is_valid()) {
        throw std::runtime_error("test server: cannot load certificate " + cert_file +
                                 " with key " + key_file);
    }
    // By default one request per connection and short time-outs, so that stopping never waits
    // for an idle kept-alive connection and not long for a stalled one. A kept connection that
    // its client leaves open holds the stop up to its idle time-out.
    if (options.keep_alive) {
        server_.set_keep_alive_max_count(1000);
        server_.set_keep_alive_timeout(static_cast<time_t>(options.idle_timeout.count()));
    } else {
        server_.set_keep_alive_max_count(1);
    }
    server_.set_read_timeout(2);
    server_.set_write_timeout(2);
    // httplib writes a response's head and body apart: without this, Nagle's algorithm holds the
    // body back until the client's delayed acknowledgement of the head, up to 40 ms. Accepted
    // connections take it from the listening socket.
    server_.set_tcp_nodelay(true);
    server_.set_pre_routing_handler(
        [this](const httplib::Request &request, httplib::Response &response) {
            return answer(request, response);
        });
    port_ = options.port == 0 ? server_.bind_to_any_port("127.0.0.1")
            : server_.bind_to_port("127.0.0.1", options.port) ? options.port
                                                              : -1;
    if (port_ < 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib ignores stop() until its accept loop has started; the socket already queues
    // connections, so this wait is short.
    while (!server_.is_running()) {
        std::this_thread::yield();
    }
}

Server::~Server() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    server_.stop();
    thread_.join();
}

int Server::port() const {
    return port_;
}

std::string Server::address() const {
    return "https://localhost:" + std::to_string(port_);
}

void Server::set(const std::string &path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(path);
    replies_[path] = std::move(reply);
}

void Server::set_handler(const std::string &path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.erase(path);
    handlers_[path] = std::move(handler);
}

std::vector<LoggedRequest> Server::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void Server::clear_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::size_t Server::connections() const {
    std::set<std::string> seen;
    for (const LoggedRequest &request : requests())
        seen.insert(request.connection);
    return seen.size();
}

bool Server::pause(std::chrono::milliseconds duration) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stop_signal_.wait_for(lock, duration, [this] { return stopping_; });
}

httplib::Server::HandlerResponse Server::answer(const httplib::Request &request,
                                                httplib::Response &response) {
    LoggedRequest logged;
    logged.connection = request.remote_addr + ":" + std::to_string(request.remote_port);
    logged.received = std::chrono::steady_clock::now();
    logged.target = request.target;
    logged.method = request.method;
    logged.path = request.path;
    for (const auto &[name, value] : request.headers) {
        if (!added_by_httplib(name)) {
            logged.headers.emplace_back(name, value);
        }
    }

    Handler handler;
    Reply reply;
    bool known = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(logged));
        if (auto found = handlers_.find(request.path); found != handlers_.end()) {
            handler = found->second;
        } else if (auto found_reply = replies_.find(request.path); found_reply != replies_.end()) {
            reply = found_reply->second;
        } else {
            known = false;
        }
    }

    if (handler) {
        handler(request, response);
    } else if (!known) {
        response.status = 404;
    } else {
        if (reply.delay.count() > 0) {
            pause(reply.delay);
        }
        response.status = reply.status;
        response.set_content(reply.body, reply.content_type.c_str());
    }
    return httplib::Server::HandlerResponse::Handled;
}

void serve_sample_site(Server &server) {
    for (int n = 0; n < sample::page_count; ++n) {
        Reply reply;
        reply.body = sample::list_page_html(n);
        server.set(sample::list_page_path(n), std::move(reply));
    }
    for (const sample::Listing &listing : sample::listings()) {
        Reply reply;
        reply.body = sample::message_page_html(listing.number);
        server.set(sample::message_page_path(listing.number), std::move(reply));
    }
}

void serve_other_markup(Server &server) {
    // One path for the three list pages, told apart by their query.
    server.set_handler("/numbers", [](const httplib::Request &request,
                                      httplib::Response &response) {
        const std::string page = request.get_param_value("page");
        for (int n = 0; n < sample::page_count; ++n)
            if (page == std::to_string(n)) {
                response.set_content(sample::other_list_page_html(n), "text/html; charset=utf-8");
                return;
            }
        response.status = 404;
    });
    for (const sample::Listing &listing : sample::listings()) {
        Reply reply;
        reply.body = sample::other_message_page_html(listing.number);
        server.set(sample::other_message_page_path(listing.number), std::move(reply));
    }
}

} // namespace testsite
