/*
 * Forwards TCP connections to a local target port, holding back the bytes of both directions to
 * imitate a distant link. One thread accepts connections and starts a worker for each, which
 * connects to the target and then runs two pumps, one per direction, the second on a thread of its
 * own. A pump stamps each chunk it reads with the time it falls due and queues it, so reading goes
 * on while earlier chunks wait. All loops watch one stop flag, which the destructor sets before it
 * joins the threads.
 */
#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int poll_ms = 20; // how often a waiting loop looks whether the relay stops

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Small writes go out at once: the relay's delay is the only one wanted.
void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool write_all(int fd, const std::string &data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the whole process by default.
        const ssize_t wrote = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Copies `from` to `to`, each chunk held until `delay` after it came, and none sent before
// `open_at`; ends `to`'s sending once `from` has ended and everything has gone.
void pump(int from, int to, Clock::time_point open_at, Clock::duration delay,
          const std::atomic<bool> &stopping) {
    // Due times never decrease, since the clock is steady and the delay fixed, so checking the
    // front alone is enough.
    std::deque<std::pair<Clock::time_point, std::string>> queue;
    bool ended = false;
    char buffer[16384];
    while (!stopping) {
        const auto now = Clock::now();
        while (!queue.empty() && queue.front().first <= now) {
            if (!write_all(to, queue.front().second)) {
                ::shutdown(from, SHUT_RD);
                return;
            }
            queue.pop_front();
        }
        // Only the sending half is closed, so the opposite pump can still carry a reply over the
        // same two sockets.
        if (ended && queue.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        int timeout = poll_ms;
        if (!queue.empty()) {
            // Rounded up, because 0.4 ms left would otherwise become a timeout of 0 and the loop
            // would spin until the chunk is due.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(queue.front().first - now);
            timeout = std::min<int>(timeout, static_cast<int>(wait.count()));
        }
        pollfd ready{from, POLLIN, 0};
        // Once ended, the socket would report readable at once every time, so poll gets no
        // descriptors and merely sleeps.
        if (::poll(ended ? nullptr : &ready, ended ? 0 : 1, timeout) <= 0)
            continue;
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = true;
            continue;
        }
        // With a 200 ms round trip, a request read 5 ms after opening leaves at 200 + 100 = 300
        // ms, one read at 250 ms leaves at 350 ms.
        queue.emplace_back(std::max(Clock::now(), open_at) + delay,
                           std::string(buffer, static_cast<std::size_t>(got)));
    }
}

} // namespace

DelayRelay::DelayRelay(int target, std::chrono::milliseconds round_trip)
    : target_(target), round_trip_(round_trip) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error(std::string("delay relay: cannot listen: ") +
                                 std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

DelayRelay::~DelayRelay() {
    stopping_ = true;
    // The acceptor goes first: after it has ended, nothing adds to workers_ while they are joined.
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread &worker : workers_)
        worker.join();
    ::close(listener_);
}

void DelayRelay::accept_loop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, poll_ms) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, client] { relay(client); });
    }
}

void DelayRelay::relay(int client) {
    // Taken before connecting to the target, so that the time this takes counts towards the
    // simulated handshake instead of adding to it.
    const auto opened = Clock::now();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    no_delay(client);
    no_delay(server);
    const Clock::duration one_way = round_trip_ / 2;
    std::thread back([&] { pump(server, client, opened, one_way, stopping_); });
    pump(client, server, opened + round_trip_, one_way, stopping_);
    // Both pumps use both sockets, and the thread refers to locals of this function, so it must
    // end before they are closed.
    back.join();
    ::close(server);
    ::close(client);
}

} // namespace bench
