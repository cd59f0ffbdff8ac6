// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A loopback port where a connect never completes and is never refused: a listening socket with
// the smallest accept queue, filled by connects of its own and never taken from. The system then
// drops every further connect's SYN, as a host whose packets are lost would. Needs no rights.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kvqor::test {

class SilentListener {
public:
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Connects until one hangs: the queue is full from then on.
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                continue;
            pollfd done{fd, POLLOUT, 0};
            if (::poll(&done, 1, 200) == 0) {
                silent_ = true;
                return;
            }
        }
    }
    ~SilentListener() {
        for (int fd : fillers_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // False when this system takes connects past a full queue (skip the test then).
    bool Silent() const { return silent_; }
    std::uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    bool silent_ = false;
    std::vector<int> fillers_;
};

}  // namespace kvqor::test
