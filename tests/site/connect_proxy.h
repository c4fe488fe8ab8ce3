#pragma once

// An HTTPS proxy on loopback: TLS to the proxy with a certificate of the test PKI, then a CONNECT
// tunnel to a port on 127.0.0.1, whose bytes it relays both ways. POSIX only.

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsite {

class ConnectProxy {
public:
    // Listens on 127.0.0.1 at an ephemeral port; throws std::runtime_error when it cannot.
    ConnectProxy(const std::string &cert_file, const std::string &key_file);
    ~ConnectProxy(); // ends every tunnel and joins every thread
    ConnectProxy(const ConnectProxy &) = delete;
    ConnectProxy &operator=(const ConnectProxy &) = delete;

    int port() const { return port_; }
    std::string address() const; // "https://localhost:PORT"
    // The targets of the CONNECT requests received, in their order.
    std::vector<std::string> targets() const;

private:
    void accept_loop();
    void serve(int client);

    struct ContextFree {
        void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
    };
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_; // guarded by mutex_
    std::vector<std::thread> tunnels_; // guarded by mutex_
    std::thread acceptor_;
};

} // namespace testsite
