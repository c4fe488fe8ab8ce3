#pragma once

// A TLS server on loopback that misbehaves in ways an HTTP library will not: it answers every
// connection with one fixed kind of bad behaviour, written by hand on top of OpenSSL.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

enum class Behaviour {
    Silent,          // accepts the TCP connection and never says a word, not even TLS
    Trickle,         // a well-formed response, sent one byte a second
    CloseMidBody,    // half the body that Content-Length promises, then a clean TLS close
    ResetMidBody,    // half the body, then a TCP reset
    HugeLength,      // a Content-Length far above any cap, and then a few bytes of it
    EndlessHeaders,  // header lines without end
    LongHeaderLine,  // one header line of 200 KB
    TwoLengths,      // two Content-Length headers, the second half the first; then the full body
    SameLengthTwice, // the same Content-Length twice, and that body
    Http10,          // an HTTP/1.0 answer without keep-alive: the page at the request's path, or
                     // a 404, with no Content-Length, ended by closing the connection
};

// An open socket, closed once.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket &&other) noexcept : fd_(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct SslCtxFree {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

class RawTlsServer {
public:
    // Listens on 127.0.0.1 at an ephemeral port with the given certificate and key; throws
    // std::runtime_error when it cannot.
    // `pages` are the bodies that Http10 serves, by path.
    RawTlsServer(Behaviour behaviour, const std::string &cert_file, const std::string &key_file,
                 std::map<std::string, std::string> pages = {});
    // Stops every connection and joins every thread.
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer &) = delete;
    RawTlsServer &operator=(const RawTlsServer &) = delete;

    int port() const { return port_; }
    std::string address() const; // "https://localhost:PORT"
    int connections() const { return connections_; }

private:
    void accept_loop();
    void serve(Socket socket);
    void misbehave(SSL *ssl, int fd, const std::string &request);
    bool stopping() const { return stopping_; }
    // Waits, or less when the server stops; false once it is stopping.
    bool pause(std::chrono::milliseconds duration);
    // Runs one non-blocking TLS call until it succeeds; false when it fails, the peer is gone or
    // the server stops.
    template <typename Call> bool drive(SSL *ssl, int fd, Call call);
    bool send(SSL *ssl, int fd, const std::string &data);
    // Reads a request's head into `request`.
    bool read_request(SSL *ssl, int fd, std::string &request);

    Behaviour behaviour_;
    const std::map<std::string, std::string> pages_;
    std::unique_ptr<SSL_CTX, SslCtxFree> context_;
    Socket listener_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    std::vector<std::thread> workers_; // guarded by mutex_
    std::thread acceptor_;
};

} // namespace hostile
