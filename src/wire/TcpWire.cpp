// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/TcpWire.h"

#include <errno.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "wire/SerialWire.h"
#include "wire/ThreadEnd.h"

namespace kvqor {

namespace {

// Telnet (RFC 854, 855) and its COM-PORT option (RFC 2217).
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kOneStopBit = 1;

// A small system send buffer, so that a server that stops taking bytes shows in OutFree() soon
// instead of after megabytes.
constexpr int kSendBufferBytes = 8192;
// The most bytes Put() holds back: a whole block's words and sum, so that a block is one write and
// one packet (each write over the network costs far more than a serial driver's).
constexpr std::size_t kHeldBytes = 4 * kHeldChars;

std::string SubNegotiation(std::uint8_t command, const std::string& value) {
    std::string s{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                  static_cast<char>(command)};
    for (char c : value) {
        s += c;
        if (static_cast<std::uint8_t>(c) == kIac)
            s += c;
    }
    s += static_cast<char>(kIac);
    s += static_cast<char>(kSe);
    return s;
}

std::string Command(std::uint8_t verb, std::uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

using Clock = std::chrono::steady_clock;

// A close of the line's thread (EndThread: the window's session ending) gives up a connect or a
// name's look-up under way: their waits sleep on the thread's end descriptor too.
bool Interrupted() {
    const QThread* thread = QThread::currentThread();
    return thread != nullptr && thread->isInterruptionRequested();
}

// Sleeps in the system's poll until `fd` is ready for `events`, the thread is asked to end, or
// `deadline` passes. What woke it, in `revents` for `fd`.
enum class Woken { Ready, Ended, TimedOut, Failed };
Woken WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (Interrupted())
            return Woken::Ended;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Woken::TimedOut;
        std::array<pollfd, 2> watched{pollfd{fd, events, 0}, pollfd{ThreadEndFd(), POLLIN, 0}};
        const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
        const int woke =
            ::poll(watched.data(), count, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (woke < 0 && errno != EINTR)
            return Woken::Failed;
        if (woke > 0 && watched[0].revents != 0)
            return Woken::Ready;
    }
}

Error GivenUp() {
    return Error{"the connect was given up: the port is closing",
                 std::make_error_code(std::errc::operation_canceled)};
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// A connect's failure in the words Qt's sockets use for it, as users have seen them.
Error ConnectFailure(int error) {
    std::string text;
    switch (error) {
        case ECONNREFUSED:
            return Error{"Connection refused", std::make_error_code(std::errc::connection_refused)};
        case ENETUNREACH:
            text = "Network unreachable";
            break;
        case EHOSTUNREACH:
            text = "Host unreachable";
            break;
        case ETIMEDOUT:
            text = "Connection timed out";
            break;
        case EACCES:
        case EPERM:
            text = "Permission denied";
            break;
        default:
            text = std::strerror(error);
    }
    return Error{text, std::make_error_code(std::errc::host_unreachable)};
}

// A socket connected to `address`: the connect waits in the system's poll until `deadline`
// (failing with std::errc::timed_out), or until a close of the thread gives it up. Done here rather than by
// QTcpSocket, whose wait cannot be cut short and whose descriptor is hidden until connected.
Result<int> ConnectTo(const QHostAddress& address, quint16 port, Clock::time_point deadline) {
    sockaddr_storage target{};
    socklen_t size = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(target);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, sizeof in6.sin6_addr);
        if (!address.scopeId().isEmpty())
            in6.sin6_scope_id = ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
        size = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(target);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof in4;
    }
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return ConnectFailure(errno);
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), size) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        switch (WaitFor(fd, POLLOUT, deadline)) {
            case Woken::Ready: {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                break;
            }
            case Woken::Ended:
                ::close(fd);
                return GivenUp();
            case Woken::TimedOut:
                ::close(fd);
                return Error{"no connection", std::make_error_code(std::errc::timed_out)};
            case Woken::Failed:
                error = errno;
                break;
        }
    }
    if (error != 0) {
        ::close(fd);
        return ConnectFailure(error);
    }
    return fd;
}

// The addresses of `host`, looked up by the system before `deadline`. getaddrinfo cannot be
// cancelled and a name server that never answers holds it for the resolver's own time-outs (10 s
// and more), so it runs on a thread of its own that is left to finish alone at the deadline.
Result<std::vector<QHostAddress>> LookUp(const std::string& host, Clock::time_point deadline) {
    struct Shared {
        std::mutex mutex;
        int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // readable once the look-up ended
        int status = 0;
        std::vector<QHostAddress> addresses;
        Shared() = default;
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        ~Shared() {
            if (done >= 0)
                ::close(done);
        }
    };
    auto shared = std::make_shared<Shared>();
    if (shared->done < 0)
        return Error{"cannot look up " + host + ": the system gives no event descriptor",
                     std::error_code(errno, std::system_category())};
    std::thread([shared, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        std::vector<QHostAddress> addresses;
        for (const addrinfo* a = list; status == 0 && a != nullptr; a = a->ai_next)
            addresses.emplace_back(a->ai_addr);
        if (list != nullptr)
            ::freeaddrinfo(list);
        const std::lock_guard lock(shared->mutex);
        shared->status = status;
        shared->addresses = std::move(addresses);
        [[maybe_unused]] const int written = ::eventfd_write(shared->done, 1);
    }).detach();
    switch (WaitFor(shared->done, POLLIN, deadline)) {
        case Woken::Ready:
            break;
        case Woken::Ended:
            return GivenUp();
        case Woken::TimedOut:
        case Woken::Failed:
            return Error{"no connection within " + std::to_string(TcpWire::kConnectMs / 1000) +
                             " s (the name " + host + " was not looked up in time)",
                         std::make_error_code(std::errc::timed_out)};
    }
    const std::lock_guard lock(shared->mutex);
    if (shared->status != 0 || shared->addresses.empty())
        return Error{"Host not found", std::make_error_code(std::errc::host_unreachable)};
    return std::move(shared->addresses);
}

}  // namespace

TcpWire::TcpWire() : ours_{kWill, kWont}, theirs_{kDo, kDont} {
    socket_.setReadBufferSize(static_cast<qint64>(kRxCapacity));
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { Receive(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] { Lose(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::SocketTimeoutError)
            return;  // a bounded wait of our own ran out: no fault of the line
        if (socket_.state() != QAbstractSocket::ConnectedState || !socket_.isValid())
            Lose();
    });
}

TcpWire::~TcpWire() {
    Close();
}

Result<void> TcpWire::Open(const PortAddress& address) {
    Close();
    telnet_ = address.kind == PortKind::Rfc2217;
    lost_ = false;
    lastIn_.start();  // nothing can have come before the connection
    rx_.clear();
    state_ = Telnet::Data;
    for (OptionSide* side : {&ours_, &theirs_}) {
        side->on.fill(false);
        side->refused.fill(false);
    }

    // The limit covers the whole connect, the name's look-up included.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
    std::vector<QHostAddress> candidates;
    if (QHostAddress literal; literal.setAddress(QString::fromStdString(address.host))) {
        candidates.push_back(literal);
    } else {
        Result<std::vector<QHostAddress>> found = LookUp(address.host, deadline);
        if (!found)
            return found.Failure();
        candidates = std::move(*found);
    }
    Error failure{"no connection within " + std::to_string(kConnectMs / 1000) + " s",
                  std::make_error_code(std::errc::timed_out)};
    bool connected = false;
    for (const QHostAddress& candidate : candidates) {
        if (Left(deadline).count() <= 0)
            break;
        Result<int> fd = ConnectTo(candidate, address.port, deadline);
        if (fd) {
            connected = socket_.setSocketDescriptor(*fd);
            if (!connected) {
                ::close(*fd);
                failure = Error{socket_.errorString().toStdString(),
                                std::make_error_code(std::errc::host_unreachable)};
            }
            break;
        }
        if (fd.Failure().code == std::errc::operation_canceled)
            return fd.Failure();
        if (fd.Failure().code != std::errc::timed_out)
            failure = fd.Failure();
    }
    if (!connected)
        return failure;
    // Every exchange waits for a one-byte reply: a byte must leave at once, not wait for Nagle.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    if (telnet_)
        StartTelnet();
    return {};
}

void TcpWire::StartTelnet() {
    // Binary both ways, so that CR and 0xFF pass unchanged, and the COM-PORT option; then the line
    // settings. Nothing here waits for an answer.
    ours_.on[kBinary] = theirs_.on[kBinary] = ours_.on[kComPort] = true;
    std::string out = Command(kWill, kBinary) + Command(kDo, kBinary) + Command(kWill, kComPort);
    const auto baud = static_cast<std::uint32_t>(kLineBaud);
    out +=
        SubNegotiation(kSetBaudRate, {static_cast<char>(baud >> 24), static_cast<char>((baud >> 16) & 0xFF),
                                      static_cast<char>((baud >> 8) & 0xFF), static_cast<char>(baud & 0xFF)});
    out += SubNegotiation(kSetDataSize, {static_cast<char>(8)});
    out += SubNegotiation(kSetParity, {static_cast<char>(kParityNone)});
    out += SubNegotiation(kSetStopSize, {static_cast<char>(kOneStopBit)});
    SendRaw(out);
}

void TcpWire::Close() {
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        return;
    // Closing on purpose is no lost line.
    const QSignalBlocker quiet(socket_);
    Flush();
    if (socket_.state() == QAbstractSocket::ConnectedState && !lost_) {
        // The last characters (the ENQ after a pass, the closing CAN) still go out: an orderly
        // close, where a reset would make the server drop what it has not yet passed on. A server
        // closes its serial device when the connection ends and may drop what the device has not
        // sent yet, so the close first gives the last characters their time on that line.
        if (lastSend_.isValid()) {
            const qint64 lineMs = static_cast<qint64>(lastSendChars_) * kBitsPerChar * 1000 / kLineBaud;
            const qint64 rest = std::min<qint64>(lineMs + kQuietMs, kCloseMs) - lastSend_.elapsed();
            if (rest > 0)
                QThread::msleep(static_cast<unsigned long>(rest));
        }
        socket_.disconnectFromHost();
        if (socket_.state() != QAbstractSocket::UnconnectedState)
            socket_.waitForDisconnected(kCloseMs);
    }
    socket_.abort();
}

void TcpWire::Lose() {
    if (lost_)
        return;
    lost_ = true;
}

bool TcpWire::IsOpen() const {
    return !lost_ && socket_.state() == QAbstractSocket::ConnectedState;
}

std::size_t TcpWire::OutFree() const {
    if (!IsOpen())
        return 0;
    const auto queued = static_cast<std::size_t>(socket_.bytesToWrite()) + held_.size();
    return queued >= kOutCapacity ? 0 : kOutCapacity - queued;
}

void TcpWire::SendRaw(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    lastSend_.start();
    lastSendChars_ = bytes.size();
    // Handed to the system now: a frame's opening CAN must be on its way before the pause that
    // follows it, not still queued when the output buffer is emptied.
    socket_.flush();
}

void TcpWire::Put(std::string_view chars) {
    if (!IsOpen())
        return;
    for (char c : chars) {
        held_ += c;
        if (telnet_ && static_cast<std::uint8_t>(c) == kIac)
            held_ += c;
    }
    if (held_.size() >= kHeldBytes)
        Flush();
}

void TcpWire::Flush() {
    if (held_.empty())
        return;
    const std::string out = std::move(held_);
    held_.clear();
    if (IsOpen())
        SendRaw(out);
}

bool TcpWire::CharReady() const {
    return IsOpen() && !rx_.empty();
}

std::uint8_t TcpWire::TakeChar() {
    if (rx_.empty())
        return 0;
    const std::uint8_t c = rx_.front();
    rx_.pop_front();
    // Room again: take what the bound held back.
    if (rx_.size() + 1 == kRxCapacity && socket_.bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            &socket_, [this] { Receive(); }, Qt::QueuedConnection);
    return c;
}

void TcpWire::Receive() {
    char buf[4096];
    while (rx_.size() < kRxCapacity) {
        const qint64 room = static_cast<qint64>(std::min(sizeof buf, kRxCapacity - rx_.size()));
        const qint64 n = socket_.read(buf, room);
        if (n <= 0)
            return;
        lastIn_.start();
        for (qint64 i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(buf[i]);
            if (telnet_)
                Decode(b);
            else
                rx_.push_back(b);
        }
    }
}

void TcpWire::Decode(std::uint8_t byte) {
    switch (state_) {
        case Telnet::Data:
            if (byte == kIac)
                state_ = Telnet::Iac;
            else
                rx_.push_back(byte);
            return;
        case Telnet::Iac:
            if (byte == kIac) {
                rx_.push_back(byte);  // an escaped 0xFF data byte
                state_ = Telnet::Data;
            } else if (byte >= kWill && byte <= kDont) {
                verb_ = byte;
                state_ = Telnet::Option;
            } else if (byte == kSb) {
                state_ = Telnet::Sub;
            } else {
                state_ = Telnet::Data;  // a command of no concern to a data line (NOP, GA, ...)
            }
            return;
        case Telnet::Option:
            Negotiate(verb_, byte);
            state_ = Telnet::Data;
            return;
        case Telnet::Sub:
            // The server's answers to the line settings are not needed.
            if (byte == kIac)
                state_ = Telnet::SubIac;
            return;
        case Telnet::SubIac:
            state_ = byte == kSe ? Telnet::Data : Telnet::Sub;
            return;
    }
}

void TcpWire::Negotiate(std::uint8_t verb, std::uint8_t option) {
    const bool weMay = option == kBinary || option == kComPort;
    const bool theyMay = option == kBinary || option == kSuppressGoAhead;
    switch (verb) {
        case kDo:
        case kDont:
            AnswerRequest(ours_, verb == kDo, weMay, option);
            return;
        case kWill:
        case kWont:
            AnswerRequest(theirs_, verb == kWill, theyMay, option);
            return;
        default:
            return;
    }
}

void TcpWire::AnswerRequest(OptionSide& side, bool turnOn, bool allowed, std::uint8_t option) {
    // Answer only a change of state, so that two sides never echo each other without end.
    if (!turnOn) {
        if (side.on[option]) {
            side.on[option] = false;
            SendRaw(Command(side.decline, option));
        }
    } else if (allowed && !side.on[option]) {
        side.on[option] = true;
        SendRaw(Command(side.agree, option));
    } else if (!allowed && !side.refused[option]) {
        side.refused[option] = true;
        SendRaw(Command(side.decline, option));
    }
}

void TcpWire::DiscardInput() {
    rx_.clear();
    if (!IsOpen())
        return;
    // Bytes may still be inside the server or on their way: read and drop until the line has
    // been quiet for kQuietMs, for at most kDiscardMaxMs. The system's wait sleeps meanwhile.
    QElapsedTimer spent;
    spent.start();
    Receive();
    rx_.clear();
    // What arrives while nobody reads stays in the system's buffer. So when that is empty and
    // nothing came in for kQuietMs before (the frame's pause, during which nothing is read), the
    // line has been quiet long enough already, and the wait would only add kQuietMs to every
    // command frame.
    int pending = 0;
    if (lastIn_.isValid() && lastIn_.elapsed() >= kQuietMs && socket_.bytesAvailable() == 0 &&
        ::ioctl(static_cast<int>(socket_.socketDescriptor()), FIONREAD, &pending) == 0 && pending == 0)
        return;
    while (IsOpen() && spent.elapsed() < kDiscardMaxMs && socket_.waitForReadyRead(kQuietMs)) {
        rx_.clear();  // the readyRead handler has taken them in
    }
    rx_.clear();
}

void TcpWire::DiscardOutput() {
    held_.clear();
    // What was handed to the system cannot be called back, and QTcpSocket offers no way to drop
    // what it still queues: only what Put() holds goes.
}

}  // namespace kvqor
