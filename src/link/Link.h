// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte layer over the serial line: single characters out, single reply bytes in under a time
// limit, and the command frame. One Link per programmer; it holds no global state.
//
// A wait sleeps in Host::PumpEvents until something happens (a byte, room in the output buffer, a
// button press) or its deadline passes; a byte already received is taken, and a character that
// fits is queued, without handling events, so a transfer costs no event handling per character.
// Every wait honours Stop: when Stop was pressed (RunFlags::RequestStop), the wait takes the press
// and asks "Do you want to Stop Command..?"; Yes requests the exit and ends the wait, No withdraws
// any exit and the wait goes on with its original deadline.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "link/Host.h"
#include "link/RunFlags.h"
#include "link/Wire.h"

namespace kvqor {

inline constexpr Millis kLongReplyMs = 15000;  // erase, blank check and lock replies
inline constexpr Millis kShortReplyMs = 1500;  // every other wait for the programmer
inline constexpr Millis kFramePauseMs = 100;   // pause after the CAN that starts a frame

// The line: 19200 baud, 10 bits a character (start, 8 data, stop).
inline constexpr long kLineBaud = 19200;
inline constexpr int kBitsPerChar = 10;
// What a wire's output buffer holds, and what its receive buffer may hold before the far end has
// to wait: far more than a 130-character block, and a bound on what a far end that talks without
// listening can make us keep.
inline constexpr std::size_t kOutBufferChars = 4096;
inline constexpr std::size_t kInBufferChars = 4096;
// A wait for room in the output buffer ends as a lost line after this long. A line that drains at
// all frees room within one character time; one that hands characters on in bursts (a USB
// adapter, a network server with its own buffer) frees it at the latest once a full buffer has
// gone out at the line rate: 4096 characters take 2134 ms at 19200 baud. A short reply's limit on
// top covers scheduling and the far end's own turn-around, so a line that makes no room for
// 3.6 s has stopped draining.
inline constexpr Millis kFullBufferDrainMs =
    (static_cast<Millis>(kOutBufferChars) * kBitsPerChar * 1000 + kLineBaud - 1) / kLineBaud;
inline constexpr Millis kSendRoomMs = kFullBufferDrainMs + kShortReplyMs;
// The most characters a wire holds back before handing them to the system (Wire::Flush): about
// 33 ms of the line, so a driver given them at once still sends without a gap, and a block's
// words take a write (a network packet) per few dozen characters instead of one each.
inline constexpr std::size_t kHeldChars = 64;

inline constexpr std::string_view kStopQuestion = "Do you want to Stop Command..?";
inline constexpr std::string_view kComportNotFound = "Comport Not Found";
// Every command that talks to the programmer refuses with this until it has been identified.
inline constexpr std::string_view kComportNotConnect = "Comport Not Connect";

enum class TraceDirection { Sent, Received };

// How a wait for a reply byte ended. Stopped: the stop question was answered Yes (or the window
// is closing), or the operation was already to end when the wait gave up. LineLost: the line went
// away, or had stopped draining, before a byte came.
enum class WaitEnd { Byte, TimeOut, Stopped, LineLost };
using TraceSink = std::function<void(TraceDirection, std::uint8_t, Millis)>;

// (b1 + b2 + b3 + b4 + 3) mod 256 over the four bytes the eight command characters spell.
std::uint8_t FrameChecksum(std::string_view command);

class Link {
public:
    Link(Host& host, RunFlags& flags) : host_(host), flags_(flags) {}

    Host& GetHost() { return host_; }
    RunFlags& Flags() { return flags_; }

    // The line the link talks over; nullptr when no port is open. Not owned.
    void SetWire(Wire* wire) {
        wire_ = wire;
        stalled_ = false;
        lossShown_ = false;
    }
    Wire* GetWire() const { return wire_; }
    // False as well once the line stopped draining (Stalled()): such a line is as good as lost.
    bool IsOpen() const { return wire_ != nullptr && wire_->IsOpen() && !stalled_; }
    // A wait for room in the output buffer ran out (kSendRoomMs): the far end no longer takes
    // characters. Cleared when a wire is set again.
    bool Stalled() const { return stalled_; }

    // Every byte put on the line and taken from it, for diagnosing a line.
    void SetTrace(TraceSink sink) { trace_ = std::move(sink); }

    // Queue one character. On a closed port sends nothing and shows "Comport Not Found", once for
    // the line (the rest of a frame on a lost line says nothing more, until a line is set). Waits,
    // handling events, while the output buffer is full: a confirmed stop drops the character, a
    // forced stop drops it at once, and no room within kSendRoomMs counts as a lost line (the
    // queued characters are dropped, IsOpen() is false from then on).
    void SendByte(std::uint8_t c);
    void SendByte(char c) { SendByte(static_cast<std::uint8_t>(c)); }

    // One byte as two upper-case hex characters. The words of a block may be held by the wire
    // (Wire::Flush) until the next wait or the next SendByte or SendCommand.
    void SendWord(std::uint8_t value);

    // CAN, a 100 ms pause, both buffers emptied, STX, the eight characters, ETX, the checksum.
    // On a closed port nothing is sent and nothing shown.
    void SendCommand(std::string_view command);

    // Wait up to `limitMs` for one reply byte and say how the wait ended; `value` is 0 unless a
    // byte came. A confirmed stop requests the exit. A byte that is ready when the limit is
    // noticed still counts.
    WaitEnd WaitForByte(std::uint8_t& value, Millis limitMs);
    // The same, for callers to whom every ending but a byte is the same failure.
    bool ReadByte(std::uint8_t& value, Millis limitMs) {
        return WaitForByte(value, limitMs) == WaitEnd::Byte;
    }

    // Receive buffer, then output buffer.
    void DiscardBuffers();

    // Set when the current read's time limit passed; cleared by the next read.
    bool TimeOutFlag() const { return timeOutFlag_; }

private:
    bool CharReady() const { return IsOpen() && wire_->CharReady(); }
    // The stop question inside a wait; true when the user confirmed the stop.
    bool StopConfirmed();
    // SendByte without handing the held characters to the system.
    void SendChar(std::uint8_t c);
    void Put(std::uint8_t c);
    void Flush() {
        if (wire_ != nullptr)
            wire_->Flush();
    }

    Host& host_;
    RunFlags& flags_;
    Wire* wire_ = nullptr;
    TraceSink trace_;
    bool timeOutFlag_ = false;
    bool stalled_ = false;
    bool lossShown_ = false;  // "Comport Not Found" was shown for this line
};

}  // namespace kvqor
