#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace testsite {
namespace {

constexpr int poll_ms = 20; // how often a waiting loop looks whether the proxy stops

struct SslFree {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool send_all(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A connection to 127.0.0.1 at the port of `target` ("host:port"), or -1.
int connect_to(const std::string &target) {
    const std::size_t colon = target.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

ConnectProxy::ConnectProxy(const std::string &cert_file, const std::string &key_file)
    : context_(SSL_CTX_new(TLS_server_method())) {
    // A client that goes away must end a write with an error, not the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("proxy: cannot load " + cert_file + " and " + key_file);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    acceptor_.join();
    // The acceptor has ended, so no tunnel is added any more.
    for (std::thread &tunnel : tunnels_)
        tunnel.join();
    ::close(listener_);
}

std::string ConnectProxy::address() const {
    return "https://localhost:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::targets() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

void ConnectProxy::accept_loop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, poll_ms) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        tunnels_.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(int client_fd) {
    const Fd client(client_fd);
    // A client that stops half-way ends its tunnel within two seconds.
    const timeval limit{2, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), client.get()) != 1 || SSL_accept(ssl.get()) != 1)
        return;

    std::string request;
    char buffer[16 * 1024];
    std::size_t end = std::string::npos;
    while ((end = request.find("\r\n\r\n")) == std::string::npos && request.size() < 16 * 1024) {
        const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (end == std::string::npos || request.rfind("CONNECT ", 0) != 0)
        return;
    const std::size_t target_end = request.find(' ', 8);
    const std::string target = request.substr(8, target_end - 8);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
    }
    const Fd upstream(connect_to(target));
    const std::string answer = upstream.get() >= 0
                                   ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                   : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    if (SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())) <= 0 ||
        upstream.get() < 0)
        return;
    // What came after the request's head belongs to the tunnel.
    const std::string early = request.substr(end + 4);
    if (!send_all(upstream.get(), early.data(), early.size()))
        return;

    while (!stopping_) {
        if (SSL_pending(ssl.get()) == 0) {
            pollfd ready[2] = {{client.get(), POLLIN, 0}, {upstream.get(), POLLIN, 0}};
            if (::poll(ready, 2, poll_ms) <= 0)
                continue;
            if (ready[1].revents) {
                const ssize_t got = ::recv(upstream.get(), buffer, sizeof buffer, 0);
                if (got <= 0 || SSL_write(ssl.get(), buffer, static_cast<int>(got)) <= 0)
                    break;
            }
            if (!ready[0].revents)
                continue;
        }
        const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (got <= 0 || !send_all(upstream.get(), buffer, static_cast<std::size_t>(got)))
            break;
    }
    SSL_shutdown(ssl.get());
}

} // namespace testsite
