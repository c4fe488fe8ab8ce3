#pragma once

// A TCP relay on loopback that delays like a link of a given round-trip time: the bytes of each
// direction arrive half the round trip after they were sent, and a new connection carries nothing
// to the server before one round trip has passed since it was opened, as a TCP handshake's SYN and
// SYN-ACK take that long. It counts the connections that it relayed. POSIX only.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class DelayRelay {
public:
    // Listens on 127.0.0.1 at an ephemeral port, relaying every connection to 127.0.0.1:`target`.
    // Throws std::runtime_error when it cannot listen.
    DelayRelay(int target, std::chrono::milliseconds round_trip);
    // Ends every connection and joins every thread.
    ~DelayRelay();
    DelayRelay(const DelayRelay &) = delete;
    DelayRelay &operator=(const DelayRelay &) = delete;

    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    void accept_loop();
    void relay(int client);

    int target_;
    std::chrono::milliseconds round_trip_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::thread> workers_; // guarded by mutex_
    std::thread acceptor_;
};

} // namespace bench
