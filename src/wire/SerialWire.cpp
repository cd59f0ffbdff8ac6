// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/SerialWire.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvqor {

namespace {
constexpr auto kOutCapacity = static_cast<qint64>(kOutBufferChars);
// Often enough that a pulled adapter is noticed well within a 1.5 s wait, rare enough to cost
// nothing.
constexpr int kHangUpCheckMs = 250;
// A doze ends this many characters before the reply can be whole at the baud rate: room for a
// device clock a few per cent fast. What comes after is woken for by the minimum count.
constexpr std::size_t kDozeMarginChars = 4;
// A reply that began late is dozed through again until this many characters are left: those
// are woken for by the minimum count, so the last one is taken as it arrives.
constexpr std::size_t kWatchedChars = 2;

// Milliseconds `chars` characters take at the line's rate.
qint64 LineMs(std::size_t chars) {
    return static_cast<qint64>(chars) * kBitsPerChar * 1000 / kLineBaud;
}
}  // namespace

bool IsLostLine(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
        case QSerialPort::DeviceNotFoundError:
            return true;
        default:
            return false;
    }
}

SerialWire::SerialWire() {
    hangUpCheck_.setInterval(kHangUpCheckMs);
    QObject::connect(&hangUpCheck_, &QTimer::timeout, &port_, [this] { CheckHangUp(); });
    QObject::connect(&port_, &QIODevice::readyRead, &port_, [this] { TakeIn(); });
    doze_.setSingleShot(true);
    doze_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&doze_, &QTimer::timeout, &port_, [this] { DozeOver(); });
    QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError e) {
        if (port_.isOpen() && IsLostLine(e)) {
            Lose();
        }
    });
}

SerialWire::~SerialWire() {
    Close();
}

Result<void> SerialWire::Open(const std::string& path) {
    Close();
    path_ = path;
    lost_ = false;
    rx_.clear();
    expected_ = 0;
    port_.setPortName(QString::fromStdString(path));
    port_.setBaudRate(static_cast<qint32>(kLineBaud));
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        // Qt keeps the system's reason only as text; its kind of error says which one it was.
        std::error_code code;
        switch (port_.error()) {
            case QSerialPort::DeviceNotFoundError:
                code = std::make_error_code(std::errc::no_such_file_or_directory);
                break;
            case QSerialPort::PermissionError:
                code = std::make_error_code(std::errc::permission_denied);
                break;
            default:
                code = std::make_error_code(std::errc::io_error);
                break;
        }
        return Error{port_.errorString().toStdString(), code};
    }
    RequestLowLatency(static_cast<int>(port_.handle()));
    termios tio{};
    openedWakeCount_ = ::tcgetattr(static_cast<int>(port_.handle()), &tio) == 0 ? tio.c_cc[VMIN] : 0;
    wakeCount_ = openedWakeCount_;
    paced_ = false;
    timedReply_ = 0;
    readNotifier_ = nullptr;
    for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Read && n->socket() == port_.handle())
            readNotifier_ = n;
    }
    hangUpCheck_.start();
    return {};
}

bool RequestLowLatency(int fd) {
    // USB serial adapters hold received bytes for a while (16 ms on FTDI) before passing them
    // on, and every block of a transfer waits for a one-byte reply. Pseudo-terminals and some
    // drivers refuse the request; the line works as well without it, only slower.
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return false;
    constexpr int kLowLatency = ASYNC_LOW_LATENCY;
    if ((ss.flags & kLowLatency) != 0)
        return true;
    ss.flags |= kLowLatency;
    return ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

void SerialWire::Close() {
    Flush();
    ++generation_;
    hangUpCheck_.stop();
    // QSerialPort gives the terminal back its settings as found, the minimum count with them.
    expected_ = 0;
    EndDoze();
    if (port_.isOpen())
        port_.close();
}

void SerialWire::Lose() {
    if (lost_)
        return;
    lost_ = true;
    hangUpCheck_.stop();
    // Closed from the event loop rather than inside the port's own signal.
    QMetaObject::invokeMethod(
        &port_,
        [this, g = generation_] {
            if (g == generation_ && port_.isOpen())
                port_.close();
        },
        Qt::QueuedConnection);
    if (onLost_)
        onLost_();
}

void SerialWire::CheckHangUp() {
    if (!port_.isOpen() || lost_)
        return;
    pollfd p{static_cast<int>(port_.handle()), 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        Lose();  // hung up
}

bool SerialWire::IsOpen() const {
    return port_.isOpen() && !lost_;
}

std::size_t SerialWire::OutFree() const {
    if (!IsOpen())
        return 0;
    const qint64 queued = port_.bytesToWrite() + static_cast<qint64>(held_.size());
    return queued >= kOutCapacity ? 0 : static_cast<std::size_t>(kOutCapacity - queued);
}

void SerialWire::Put(std::string_view chars) {
    if (!IsOpen())
        return;
    held_.append(chars);
    if (held_.size() >= kHeldChars)
        Flush();
}

void SerialWire::Flush() {
    if (held_.empty())
        return;
    if (!IsOpen()) {
        held_.clear();
        return;
    }
    const std::string chars = std::move(held_);
    held_.clear();
    // The characters go to the system now, as a serial component hands them to its driver.
    // QSerialPort would hold them until the event loop next runs, and a frame's opening CAN would
    // then still be queued after the pause that follows it, to be dropped with the output buffer.
    std::size_t done = 0;
    if (port_.bytesToWrite() == 0) {  // nothing of Qt's own ahead of them: the order is kept
        const int fd = static_cast<int>(port_.handle());
        while (done < chars.size()) {
            const ssize_t n = ::write(fd, chars.data() + done, chars.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                Lose();
                return;
            } else {
                break;  // the driver's buffer is full: Qt keeps the rest and writes it when there is room
            }
        }
    }
    if (done < chars.size())
        port_.write(chars.data() + done, static_cast<qint64>(chars.size() - done));
}

void SerialWire::TakeIn() {
    char chunk[512];
    for (;;) {
        const qint64 n = port_.read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        for (qint64 i = 0; i < n && rx_.size() < kInBufferChars; ++i)
            rx_.push_back(static_cast<std::uint8_t>(chunk[i]));
    }
    // Whether the line runs at its baud rate, from a reply waited for without dozing.
    if (timedReply_ > 0 && rx_.size() >= expected_) {
        paced_ = replyClock_.elapsed() * 2 >= LineMs(timedReply_);
        timedReply_ = 0;
    }
    SetWakeCount();  // what is left of the reply is fewer characters now
}

void SerialWire::Expect(std::size_t chars) {
    EndDoze();
    expected_ = chars;
    timedReply_ = 0;
    if (chars > 1 && IsOpen()) {
        if (paced_ && readNotifier_ != nullptr && chars > kDozeMarginChars) {
            readNotifier_->setEnabled(false);
            dozeFrom_ = rx_.size();
            dozedAgain_ = false;
            doze_.start(static_cast<int>(LineMs(chars - kDozeMarginChars)));
        } else {
            timedReply_ = chars;
            replyClock_.start();
        }
    }
    SetWakeCount();
}

std::size_t SerialWire::CharsIn() const {
    int ready = 0;
    if (!IsOpen() || ::ioctl(static_cast<int>(port_.handle()), FIONREAD, &ready) != 0 || ready < 0)
        return rx_.size();
    return rx_.size() + static_cast<std::size_t>(ready);
}

void SerialWire::DozeOver() {
    const std::size_t in = CharsIn();
    const std::size_t due = expected_ > in ? expected_ - in : 0;
    if (due == 0 && !dozedAgain_) {
        // Everything there already: the line is faster than its baud rate (a pseudo-terminal),
        // and dozing would only delay the reply.
        paced_ = false;
    } else if (due > kWatchedChars && in > dozeFrom_) {
        // The reply began later than the doze allowed for (the programmer's turn-around, a busy
        // far end) but comes at the line's rate: sleep through what is left of it too, rather
        // than waking once per character for it.
        dozeFrom_ = in;
        dozedAgain_ = true;
        doze_.start(static_cast<int>(std::max<qint64>(LineMs(due - kWatchedChars), 1)));
        return;
    }
    EndDoze();
}

bool SerialWire::EndDoze() {
    if (!doze_.isActive() && (readNotifier_ == nullptr || readNotifier_->isEnabled()))
        return false;
    doze_.stop();
    if (readNotifier_ != nullptr)
        readNotifier_->setEnabled(true);
    int ready = 0;
    if (!IsOpen() || ::ioctl(static_cast<int>(port_.handle()), FIONREAD, &ready) != 0)
        return false;
    return static_cast<std::size_t>(ready) + rx_.size() >= expected_;
}

void SerialWire::SetWakeCount() {
    if (!IsOpen())
        return;
    // The count is one byte: a longer reply wakes us once per 255 characters.
    constexpr std::size_t kMaxCount = 255;
    const std::size_t due = expected_ > rx_.size() ? expected_ - rx_.size() : 0;
    // One character due is what any wait does already; nothing due is the terminal as opened.
    const int count = due > 1 ? static_cast<int>(std::min(due, kMaxCount)) : openedWakeCount_;
    if (count == wakeCount_)
        return;
    const int fd = static_cast<int>(port_.handle());
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    tio.c_cc[VMIN] = static_cast<cc_t>(count);
    // Without an inter-character time (VTIME 0): with one, the system reports the first
    // character at once whatever the count.
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0)
        wakeCount_ = count;
}

bool SerialWire::CharReady() const {
    return IsOpen() && !rx_.empty();
}

std::uint8_t SerialWire::TakeChar() {
    const std::uint8_t b = rx_.front();
    rx_.pop_front();
    if (expected_ > 0)
        --expected_;
    return b;
}

void SerialWire::DiscardInput() {
    rx_.clear();
    if (expected_ > 0 || doze_.isActive())
        Expect(0);
    if (IsOpen())
        port_.clear(QSerialPort::Input);
}

void SerialWire::DiscardOutput() {
    held_.clear();
    if (IsOpen())
        port_.clear(QSerialPort::Output);
}

}  // namespace kvqor
