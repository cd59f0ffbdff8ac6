// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/PtyServer.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kvqor::sim {

namespace {
// Answer bytes kept for a PC that does not read them.
constexpr std::size_t kPendingLimit = 65536;
}  // namespace

PtyServer::PtyServer(FirmwareSettings settings) : firmware_(std::move(settings)) {}

Result<void> PtyServer::Open() {
    return pty_.Open();
}

Micros PtyServer::Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

Result<void> PtyServer::Flush() {
    while (!pending_.empty()) {
        const ssize_t n = ::write(pty_.Master(), pending_.data(), pending_.size());
        if (n > 0) {
            pending_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return {};  // the PC is not reading: later
        return Error::FromErrno(errno, "write to pseudo-terminal");
    }
    return {};
}

Result<void> PtyServer::ReadFromPc() {
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        // A programmer that drains the line slowly takes one character at a time, when it is due;
        // one that stopped reading takes none, so the PC's side fills up as on a real line.
        const Micros takeAt = firmware_.NextTakeTime();
        if (takeAt != 0 && takeAt > Now())
            return {};
        const std::size_t want = takeAt == 0 ? buf.size() : 1;
        const ssize_t n = ::read(pty_.Master(), buf.data(), want);
        if (n > 0) {
            const Micros now = Now();
            if (onReceived_)
                onReceived_(
                    std::string_view(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)));
            for (ssize_t i = 0; i < n; ++i)
                firmware_.Receive(buf[static_cast<std::size_t>(i)], now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return {};
        if (n == 0 || errno == EIO)
            return {};  // no slave open for a moment: nothing to read
        return Error::FromErrno(errno, "read from pseudo-terminal");
    }
}

Result<void> PtyServer::Replug() {
    pty_.Close();
    pending_.clear();
    firmware_.Reset();
    if (Result<void> opened = pty_.Open(); !opened)
        return opened;
    if (onNewPath_)
        onNewPath_(pty_.SlavePath());
    return {};
}

Result<void> PtyServer::Serve(int stopFd) {
    if (!pty_.IsOpen()) {
        if (Result<void> opened = pty_.Open(); !opened)
            return opened;
    }
    for (;;) {
        for (const Output& o : firmware_.TakeDue(Now())) {
            if (o.kind == Output::Kind::Byte) {
                // A PC that does not read makes a talking programmer lose characters, not grow.
                if (pending_.size() < kPendingLimit)
                    pending_.push_back(static_cast<char>(o.byte));
                continue;
            }
            if (Result<void> flushed = Flush(); !flushed)
                return flushed;
            if (Result<void> replugged = Replug(); !replugged)
                return replugged;
        }
        if (Result<void> flushed = Flush(); !flushed)
            return flushed;

        timespec wait{};
        timespec* timeout = nullptr;
        const Micros takeAt = firmware_.NextTakeTime();
        const bool takesNow = takeAt != kNever && takeAt <= Now();
        if (const Micros next = std::min(firmware_.NextOutputTime(), takesNow ? kNever : takeAt);
            next != kNever) {
            const Micros d = std::max<Micros>(0, next - Now());
            wait.tv_sec = static_cast<time_t>(d / 1'000'000);
            wait.tv_nsec = static_cast<long>((d % 1'000'000) * 1000);
            timeout = &wait;
        }
        std::array<pollfd, 2> fds{
            {{pty_.Master(), static_cast<short>((takesNow ? POLLIN : 0) | (pending_.empty() ? 0 : POLLOUT)),
              0},
             {stopFd, POLLIN, 0}}};
        const int n = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromErrno(errno, "poll");
        }
        if (fds[1].revents != 0)
            return {};
        if ((fds[0].revents & POLLIN) != 0) {
            if (Result<void> read = ReadFromPc(); !read)
                return read;
        }
        if ((fds[0].revents & (POLLIN | POLLOUT)) == 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            // We hold the slave open, so this should not happen; if it does, do not spin on it.
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace kvqor::sim
