/*
 * Runs a loopback TLS listener whose accepting thread hands each connection to a worker thread of
 * its own. A worker does the handshake, reads one request head, writes the reply that the
 * behaviour calls for and closes the socket; the silent behaviour skips TLS altogether. Sockets
 * are non-blocking, and the TLS calls go through one retry loop that keeps checking an atomic stop
 * flag. Destruction sets that flag, joins the accepting thread and then the workers, so waits are
 * kept short.
 */
#include "raw_tls_server.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <utility>

namespace hostile {
namespace {

using namespace std::chrono_literals;

constexpr int poll_ms = 20; // how often a waiting loop looks whether the server stops

// Gives exactly `bytes` bytes, so the last tag may be cut: for 4096, 315 fillers of 13 bytes after
// the 12-byte opening make 4107, and the resize drops 11.
std::string page_of(std::size_t bytes) {
    std::string page = "<html><body>";
    while (page.size() < bytes)
        page += "<p>filler</p>";
    page.resize(bytes);
    return page;
}

} // namespace

Socket::~Socket() {
    if (fd_ >= 0)
        ::close(fd_);
}

Socket &Socket::operator=(Socket &&other) noexcept {
    // Without this check, self-assignment would close the descriptor and then keep its stale
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Gives up ownership: the caller must close the result, and the destructor then has nothing to
// close.
int Socket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

RawTlsServer::RawTlsServer(Behaviour behaviour, const std::string &cert_file,
                           const std::string &key_file, std::map<std::string, std::string> pages)
    : behaviour_(behaviour), pages_(std::move(pages)), context_(SSL_CTX_new(TLS_server_method())) {
    // A client that goes away must end a write with an error, not the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("raw TLS server: cannot load " + cert_file + " and " + key_file);

    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The port stays zero, so the kernel picks a free one at bind; getsockname then writes it back
    // into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_.get() < 0 ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("raw TLS server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener, context and behaviour at once; a throw
    // above leaves no thread to join.
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawTlsServer::~RawTlsServer() {
    {
        // Setting the flag under the mutex keeps a worker in pause() from missing the wake-up
        // between its check of the flag and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    acceptor_.join();
    // The acceptor has ended, so no worker is added any more.
    for (std::thread &worker : workers_)
        worker.join();
}

std::string RawTlsServer::address() const {
    return "https://localhost:" + std::to_string(port_);
}

// The wait returns the predicate's value, so a full wait gives true and a stop, even one already
// under way, gives false.
bool RawTlsServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stop_signal_.wait_for(lock, duration, [this] { return stopping(); });
}

void RawTlsServer::accept_loop() {
    while (!stopping()) {
        pollfd ready{listener_.get(), POLLIN, 0};
        if (::poll(&ready, 1, poll_ms) <= 0)
            continue;
        Socket client(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() < 0)
            continue;
        // Counted before any handshake, so connections whose TLS or request fails count too.
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        // The worker's Socket takes over the released descriptor and closes it when serve()
        // returns.
        workers_.emplace_back([this, fd = client.release()] { serve(Socket(fd)); });
    }
}

// `call` must return what the OpenSSL function returned, and must be repeatable with the same
// arguments, since it runs again after each wait.
template <typename Call> bool RawTlsServer::drive(SSL *ssl, int fd, Call call) {
    while (!stopping()) {
        // SSL_get_error also looks at this thread's error queue, where a stale entry would make a
        // mere wait look like a failure.
        ERR_clear_error();
        const int result = call();
        if (result > 0)
            return true;
        // The direction to wait for comes from OpenSSL, not from the kind of call: a handshake,
        // for one, needs both.
        pollfd ready{fd, 0, 0};
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            ready.events = POLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            ready.events = POLLOUT;
            break;
        default:
            return false;
        }
        ::poll(&ready, 1, poll_ms);
    }
    return false;
}

// Empty data succeeds without a call, as SSL_write is not defined for zero bytes. Otherwise
// success means that all of `data` was written, since partial writes are not enabled; the
// reference keeps the buffer unchanged across retries.
bool RawTlsServer::send(SSL *ssl, int fd, const std::string &data) {
    return data.empty() || drive(ssl, fd, [&] {
               return SSL_write(ssl, data.data(), static_cast<int>(data.size()));
           });
}

bool RawTlsServer::read_request(SSL *ssl, int fd, std::string &request) {
    char buffer[4096];
    // The size is checked before each read, so the request can pass 64 KiB by up to 4095 bytes.
    // Reaching that bound also counts as success, even without a blank line.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
        int got = 0;
        if (!drive(ssl, fd, [&] { return got = SSL_read(ssl, buffer, sizeof buffer); }))
            return false;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void RawTlsServer::serve(Socket socket) {
    const int fd = socket.get();
    if (behaviour_ == Behaviour::Silent) {
        // Takes what the client sends, answers nothing, and ends when the client gives up.
        char buffer[4096];
        while (!stopping()) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, poll_ms) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
        return;
    }

    // Freed before the socket closes, which it does not own.
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1)
        return;
    std::string request;
    if (!drive(ssl.get(), fd, [&] { return SSL_accept(ssl.get()); }) ||
        !read_request(ssl.get(), fd, request))
        return;
    misbehave(ssl.get(), fd, request);
    if (behaviour_ == Behaviour::ResetMidBody) {
        // No close_notify, and a zero linger time makes close() send a reset.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else {
        // Called once, so it sends close_notify without waiting for the client's. After
        // CloseMidBody only the Content-Length shows that the body is short.
        SSL_shutdown(ssl.get());
    }
}

void RawTlsServer::misbehave(SSL *ssl, int fd, const std::string &request) {
    // Left without its closing blank line, so that each case can add its own headers.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    switch (behaviour_) {
    case Behaviour::Http10: {
        // "GET /path HTTP/1.1"
        const std::size_t start = request.find(' ') + 1;
        // For "GET /path HTTP/1.1", `start` is 4 and the next space is at 9, which gives "/path".
        // Without any space the whole request is looked up.
        const auto page = pages_.find(request.substr(start, request.find(' ', start) - start));
        if (page == pages_.end())
            send(ssl, fd, "HTTP/1.0 404 Not Found\r\n\r\n");
        else
            send(ssl, fd,
                 "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                     page->second);
        break;
    }
    case Behaviour::Silent:
        break;
    case Behaviour::Trickle: {
        const std::string page = page_of(4096);
        const std::string response =
            head + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
        // Each byte is a TLS write of its own. The 81 header bytes and 4096 body bytes would take
        // about 70 minutes, so the client's time-out or a stop ends it first.
        for (char byte : response)
            if (!send(ssl, fd, std::string(1, byte)) || !pause(1s))
                break;
        break;
    }
    case Behaviour::CloseMidBody:
    case Behaviour::ResetMidBody: {
        // Promises 8192 bytes and sends 4096; serve() then chooses between a TLS close and a
        // reset.
        const std::string page = page_of(8192);
        send(ssl, fd,
             head + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
                 page.substr(0, page.size() / 2));
        break;
    }
    case Behaviour::HugeLength: {
        // Promises 2^40 bytes, or 1 TiB, and sends 1024.
        if (!send(ssl, fd, head + "Content-Length: 1099511627776\r\n\r\n" + page_of(1024)))
            break;
        // Holds the connection until the client gives up on it.
        char buffer[4096];
        while (drive(ssl, fd, [&] { return SSL_read(ssl, buffer, sizeof buffer); })) {
        }
        break;
    }
    case Behaviour::LongHeaderLine:
        send(ssl, fd, head + "X-Filler: " + std::string(200 * 1000, 'x') + "\r\n\r\n");
        break;
    case Behaviour::TwoLengths:
    case Behaviour::SameLengthTwice: {
        const std::string page = page_of(8192);
        // TwoLengths announces 8192 and then 4096, SameLengthTwice 8192 both times; the body has
        // 8192 bytes in either case.
        const std::size_t second =
            behaviour_ == Behaviour::TwoLengths ? page.size() / 2 : page.size();
        send(ssl, fd,
             head + "Content-Length: " + std::to_string(page.size()) +
                 "\r\nContent-Length: " + std::to_string(second) + "\r\n\r\n" + page);
        break;
    }
    case Behaviour::EndlessHeaders: {
        // Only the status line: no blank line follows, so the client never sees the headers end.
        if (!send(ssl, fd, "HTTP/1.1 200 OK\r\n"))
            break;
        const std::string filler(100, 'x');
        // Bounded only so that no mistake can run forever: 10^7 lines are about 1 GiB.
        for (long line = 0; line < 10'000'000; ++line)
            if (!send(ssl, fd, "X-Filler-" + std::to_string(line) + ": " + filler + "\r\n"))
                break;
        break;
    }
    }
}

} // namespace hostile
