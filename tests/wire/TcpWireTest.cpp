// SPDX-License-Identifier: GPL-3.0-or-later
// The TCP wire against a server the test controls byte by byte.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "tests/support/SilentListener.h"
#include "wire/OpenPort.h"
#include "wire/TcpWire.h"
#include "wire/ThreadEnd.h"

namespace kvqor {
namespace {

using Bytes = std::string;

// Runs the event loop until `done` or two seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

class TcpWireTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Connects the wire and takes the server's end of the connection.
    void Connect(PortKind kind) {
        PortAddress a;
        a.kind = kind;
        a.host = "127.0.0.1";
        a.port = server.serverPort();
        const Result<void> opened = wire.Open(a);
        ASSERT_TRUE(opened) << opened.Failure().message;
        ASSERT_TRUE(server.waitForNewConnection(2000));
        peer.reset(server.nextPendingConnection());
        ASSERT_NE(peer, nullptr);
    }
    // What the server has received, once at least `n` bytes have come.
    Bytes Received(std::size_t n) {
        PumpUntil([&] {
            got += peer->readAll().toStdString();
            return got.size() >= n;
        });
        return got;
    }
    void Send(const Bytes& bytes) {
        peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer->flush();
    }
    Bytes Take(std::size_t n) {
        Bytes out;
        PumpUntil([&] {
            while (wire.CharReady() && out.size() < n)
                out += static_cast<char>(wire.TakeChar());
            return out.size() >= n;
        });
        return out;
    }

    QTcpServer server;
    TcpWire wire;
    std::unique_ptr<QTcpSocket> peer;
    Bytes got;
};

const Bytes kNegotiation =
    Bytes("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C", 9) +       // WILL BINARY, DO BINARY, WILL COM-PORT
    Bytes("\xFF\xFA\x2C\x01\x00\x00\x4B\x00\xFF\xF0", 10) +  // SET-BAUDRATE 19200
    Bytes("\xFF\xFA\x2C\x02\x08\xFF\xF0", 7) +               // SET-DATASIZE 8
    Bytes("\xFF\xFA\x2C\x03\x01\xFF\xF0", 7) +               // SET-PARITY none
    Bytes("\xFF\xFA\x2C\x04\x01\xFF\xF0", 7);                // SET-STOPSIZE 1

TEST_F(TcpWireTest, RawLineCarriesEveryByteUnchangedBothWays) {
    Connect(PortKind::Tcp);
    EXPECT_TRUE(wire.IsOpen());
    EXPECT_EQ(wire.OutFree(), TcpWire::kOutCapacity);
    const Bytes all = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i)
            b += static_cast<char>(i);
        return b;
    }();
    wire.Put(all);
    EXPECT_EQ(Received(256), all);
    Send(all);
    EXPECT_EQ(Take(256), all);
}

// A few characters are held until Flush(); they count against the output buffer and go with it.
TEST_F(TcpWireTest, HeldCharactersGoOnFlushOrWithTheOutputBuffer) {
    Connect(PortKind::Tcp);
    wire.Put("AB");
    EXPECT_EQ(wire.OutFree(), TcpWire::kOutCapacity - 2);
    wire.DiscardOutput();
    EXPECT_EQ(wire.OutFree(), TcpWire::kOutCapacity);
    wire.Put("CD");
    wire.Flush();
    EXPECT_EQ(Received(2), "CD");
}

TEST_F(TcpWireTest, TelnetLineSetsTheLineEscapesAndStripsCommands) {
    Connect(PortKind::Rfc2217);
    EXPECT_EQ(Received(kNegotiation.size()), kNegotiation);
    got.clear();

    wire.Put(
        Bytes("A\xFF"
              "B",
              3));
    wire.Flush();
    EXPECT_EQ(Received(4), Bytes("A\xFF\xFF"
                                 "B",
                                 4));
    got.clear();

    // The server's confirmations, a NOP, an escaped 0xFF and options of its own among the data,
    // split at awkward places.
    Send(Bytes("\x06\xFF\xFD\x00\xFF\xFA\x2C\x65\x00\x00", 10));
    Send(Bytes("\x4B\x00\xFF\xF0\x11\xFF", 6));
    Send(Bytes("\xFF\x15\xFF\xF1\xFF\xFB\x01\xFF\xFD\x05\xFF\xFB\x03\x13", 14));
    EXPECT_EQ(Take(5), Bytes("\x06\x11\xFF\x15\x13", 5));
    EXPECT_FALSE(wire.CharReady());
    // Echo refused, suppress-go-ahead accepted, option 5 refused; DO BINARY was already agreed.
    EXPECT_EQ(Received(9), Bytes("\xFF\xFE\x01\xFF\xFC\x05\xFF\xFD\x03", 9));
    // Asked again, the same options are not answered again.
    got.clear();
    Send(
        Bytes("\xFF\xFB\x01\xFF\xFD\x05\xFF\xFB\x03"
              "Z",
              10));
    EXPECT_EQ(Take(1), "Z");
    EXPECT_EQ(peer->readAll().toStdString(), "");
    // Turned off, an option that was on is acknowledged once; one that was off is not answered.
    Send(
        Bytes("\xFF\xFE\x00\xFF\xFC\x03\xFF\xFE\x00\xFF\xFC\x01"
              "Y",
              13));
    EXPECT_EQ(Take(1), "Y");
    EXPECT_EQ(Received(6), Bytes("\xFF\xFC\x00\xFF\xFE\x03", 6));
}

TEST_F(TcpWireTest, ServerClosingLosesTheLineAtOnce) {
    Connect(PortKind::Tcp);
    Send("\x06");
    peer->disconnectFromHost();
    EXPECT_TRUE(PumpUntil([&] { return !wire.IsOpen(); }));
    EXPECT_FALSE(wire.CharReady());
    EXPECT_EQ(wire.OutFree(), 0u);
    wire.Put("x");  // refused quietly, no crash
}

TEST_F(TcpWireTest, AServerThatTakesNothingFillsTheOutputBuffer) {
    Connect(PortKind::Tcp);
    peer->setReadBufferSize(1);  // the server's end stops reading
    const Bytes block(128, 'A');
    std::size_t put = 0;
    // Far beyond what the system's buffers hold on both ends, the output buffer must run full.
    while (wire.OutFree() >= block.size() && put < 64u * 1024 * 1024) {
        wire.Put(block);
        put += block.size();
        QCoreApplication::processEvents();
    }
    EXPECT_LT(wire.OutFree(), block.size());
    EXPECT_LT(put, 64u * 1024 * 1024);
}

TEST_F(TcpWireTest, AStreamLargerThanTheReceiveBufferArrivesWhole) {
    Connect(PortKind::Tcp);
    Bytes data;
    for (std::size_t i = 0; i < 3 * TcpWire::kRxCapacity; ++i)
        data += static_cast<char>('0' + i % 61);
    Send(data);
    Bytes taken;
    QElapsedTimer t;
    t.start();
    while (taken.size() < data.size() && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::size_t waiting = 0;
        while (wire.CharReady()) {
            ++waiting;
            taken += static_cast<char>(wire.TakeChar());
            if (waiting == 1000)
                break;  // take slowly, so that the buffer gets a chance to fill
        }
    }
    EXPECT_EQ(taken, data);
}

TEST_F(TcpWireTest, DiscardInputDropsWhatIsStillOnItsWay) {
    Connect(PortKind::Tcp);
    Send("old");
    PumpUntil([&] { return wire.CharReady(); });
    Send("older");  // in flight when the discard begins
    wire.DiscardInput();
    EXPECT_FALSE(wire.CharReady());
    Send("\x06");
    EXPECT_EQ(Take(1), "\x06");
}

// A quiet line is not waited on; but bytes that came while nobody read (during the frame's
// pause) are still in the system's buffer, and the discard drops them.
TEST_F(TcpWireTest, DiscardAfterAPauseDropsWhatCameDuringIt) {
    Connect(PortKind::Tcp);
    Send("old");
    PumpUntil([&] { return wire.CharReady(); });
    Send("during the pause");
    QThread::msleep(2 * TcpWire::kQuietMs);  // handles no events, as the frame's pause
    wire.DiscardInput();
    EXPECT_FALSE(wire.CharReady());
    Send("\x06");
    EXPECT_EQ(Take(1), "\x06");
}

TEST(TcpWireOpen, ReachesAnIpv6AddressInBrackets) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    const auto opened = OpenPort("tcp:[::1]:" + std::to_string(server.serverPort()));
    ASSERT_TRUE(opened) << opened.Failure().message;
    EXPECT_TRUE((*opened)->IsOpen());
}

TEST(TcpWireOpen, ARefusedOrBadAddressFailsAtOnceWithTheReason) {
    QTcpServer probe;  // a port nobody listens on: take a free one, then give it back
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QElapsedTimer t;
    t.start();
    const auto refused = OpenPort("tcp:127.0.0.1:" + std::to_string(port));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Failure().message, "Connection refused");
    EXPECT_EQ(refused.Failure().code, std::errc::connection_refused);
    const auto badName = OpenPort("rfc2217:127.0.0.1");
    ASSERT_FALSE(badName);
    EXPECT_EQ(badName.Failure().message, "no port number after the host (HOST:PORT)");
    EXPECT_LT(t.elapsed(), TcpWire::kConnectMs);
}

// A close of the window's session asks its thread to end: a connect that would otherwise hold it
// for kConnectMs is given up at once.
TEST(TcpWireOpen, AConnectThatNeverCompletesIsGivenUpWhenItsThreadIsAskedToEnd) {
    const test::SilentListener silent;
    if (!silent.Silent())
        GTEST_SKIP() << "this system takes connects past a full accept queue";
    Result<void> opened;
    long wakeUps = -1;
    std::atomic<bool> connecting{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        TcpWire wire;
        PortAddress a;
        a.kind = PortKind::Tcp;
        a.host = "127.0.0.1";
        a.port = silent.Port();
        const auto switches = [] {
            rusage usage{};
            ::getrusage(RUSAGE_THREAD, &usage);
            return usage.ru_nvcsw;
        };
        const long before = switches();
        connecting = true;
        opened = wire.Open(a);
        wakeUps = switches() - before;
    }));
    thread->start();
    while (!connecting)
        QThread::yieldCurrentThread();
    QThread::msleep(300);  // the connect under way, not one refused before it began
    EndThread(*thread);
    thread->wait();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.Failure().code, std::errc::operation_canceled) << opened.Failure().message;
    // The connect slept until the request: it did not wake on a timer meanwhile (every 20 ms, it
    // would have woken some 15 times).
    EXPECT_LT(wakeUps, 5);
}

}  // namespace
}  // namespace kvqor
