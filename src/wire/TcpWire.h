// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line to a programmer behind a serial device server (ser2net, an Ethernet serial server) over
// TCP: either raw, where the bytes on the connection are the bytes on the serial line, or telnet
// with the COM-PORT option (RFC 2217), where the client sets the line to 19200 baud, 8 data bits,
// no parity, 1 stop bit itself.
//
// For everything above the wire it behaves as a serial line does:
// - Connecting takes at most kConnectMs; a refused or unreachable address fails with the
//   system's reason (the caller names the address). A close of the thread that connects
//   (EndThread) gives the connect up at once, failing with std::errc::operation_canceled.
// - The peer closing the connection (the server stopped, the network gone) makes the line lost
//   at once: IsOpen() is false from then on, as for a pulled USB adapter.
// - The output buffer is bounded (kOutCapacity characters waiting beyond what the system's small
//   send buffer holds), so a server that stops taking bytes drives OutFree() to 0.
// - The receive buffer is bounded (kRxCapacity); beyond it the bytes stay in the network, whose
//   flow control holds the server back.
// - Bytes already inside the server or the network cannot be called back, so DiscardInput()
//   drops what has arrived and then reads and drops until the line has been quiet for
//   kQuietMs (at most kDiscardMaxMs in all); DiscardOutput() can only drop what the program has
//   not yet handed to the system: what Put() still holds (Flush).
// Telnet mode escapes 0xFF in both directions and strips telnet commands from the data. It never
// waits for the server to confirm an option: a pseudo-terminal behind ser2net cannot set modem
// lines, and the bytes flow all the same.

#include <QElapsedTimer>
#include <QTcpSocket>
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "link/PortName.h"
#include "link/Result.h"
#include "link/Wire.h"

namespace kvqor {

class TcpWire : public Wire {
public:
    static constexpr int kConnectMs = 4000;
    static constexpr std::size_t kOutCapacity = 4096;
    static constexpr std::size_t kRxCapacity = 65536;
    static constexpr int kQuietMs = 20;
    static constexpr int kDiscardMaxMs = 200;
    static constexpr int kCloseMs = 1000;  // at most this long for the last characters to leave

    TcpWire();
    ~TcpWire() override;
    TcpWire(const TcpWire&) = delete;
    TcpWire& operator=(const TcpWire&) = delete;

    // Connects to a Tcp or Rfc2217 address, or says why it cannot.
    Result<void> Open(const PortAddress& address);
    void Close();

    bool IsOpen() const override;
    std::size_t OutFree() const override;
    void Put(std::string_view chars) override;
    void Flush() override;
    bool CharReady() const override;
    std::uint8_t TakeChar() override;
    void DiscardInput() override;
    void DiscardOutput() override;

private:
    enum class Telnet { Data, Iac, Option, Sub, SubIac };

    void Lose();
    void Receive();
    void Decode(std::uint8_t byte);
    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void SendRaw(const std::string& bytes);
    void StartTelnet();

    QTcpSocket socket_;
    bool telnet_ = false;
    bool lost_ = false;
    std::deque<std::uint8_t> rx_;
    // Characters Put() holds back (escaped) until Flush(), or until a block's worth of them are
    // held.
    std::string held_;
    // When the last characters were handed to the system, and how many: a close waits for them to
    // pass the server's serial line first.
    QElapsedTimer lastSend_;
    std::size_t lastSendChars_ = 0;
    // When bytes were last taken from the socket; invalid before the first.
    QElapsedTimer lastIn_;

    Telnet state_ = Telnet::Data;
    std::uint8_t verb_ = 0;
    // One direction of the options: ours (asked by DO and DONT, answered WILL or WONT) or the
    // server's (asked by WILL and WONT, answered DO or DONT).
    struct OptionSide {
        std::uint8_t agree;
        std::uint8_t decline;
        std::array<bool, 256> on{};       // agreed, or asked by us
        std::array<bool, 256> refused{};  // requests refused once already, never again
    };
    void AnswerRequest(OptionSide& side, bool turnOn, bool allowed, std::uint8_t option);

    OptionSide ours_;
    OptionSide theirs_;
};

}  // namespace kvqor
