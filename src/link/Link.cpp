// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Link.h"

#include <string>
#include <utility>

#include "link/ControlBytes.h"
#include "link/Hex.h"

namespace kvqor {

std::uint8_t FrameChecksum(std::string_view command) {
    unsigned sum = 3;
    for (std::size_t i = 0; i < 8; i += 2) {
        sum += HexStr2ToByte(command.substr(std::min(i, command.size())));
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

bool Link::StopConfirmed() {
    if (flags_.Forced()) {
        flags_.ConfirmForcedStop();
        return true;
    }
    if (!flags_.TakeStop())
        return false;
    const bool confirmed = host_.Confirm(kStopQuestion);
    flags_.AnswerStop(confirmed);
    return confirmed;
}

void Link::SendByte(std::uint8_t c) {
    SendChar(c);
    Flush();
}

void Link::SendChar(std::uint8_t c) {
    if (!IsOpen()) {
        // One lost line is one box: a frame cut short would otherwise raise one per character.
        if (!std::exchange(lossShown_, true))
            host_.Message(MessageKind::Error, kComportNotFound);
        return;
    }
    const Millis roomBy = host_.Now() + kSendRoomMs;
    for (;;) {
        const bool room = wire_->OutFree() >= 1;
        if (flags_.Forced()) {
            // A forced stop drops no character that fits, so the CAN that ends the command still
            // goes out; one that does not fit is dropped at once, the stop ends the wait.
            if (room) {
                Put(c);
            } else {
                flags_.ConfirmForcedStop();
            }
            return;
        }
        if (StopConfirmed())
            return;
        if (room) {
            Put(c);
            return;
        }
        if (host_.Now() >= roomBy) {
            // The far end takes nothing: what waits for it will never go, and the link goes on as
            // on a lost line (every later wait ends at once, the failure ending reports it).
            stalled_ = true;
            wire_->DiscardOutput();
            return;
        }
        Flush();  // what is held must not wait for the room it takes
        // Sleeps until room appears, a button is pressed or the limit passes.
        host_.PumpEvents(flags_.StopPending() ? 0 : roomBy);
        if (!IsOpen())
            return;  // the line was lost while we waited: nothing to send it on
    }
}

void Link::Put(std::uint8_t c) {
    const char ch = static_cast<char>(c);
    wire_->Put(std::string_view(&ch, 1));
    if (trace_)
        trace_(TraceDirection::Sent, c, host_.Now());
}

void Link::SendWord(std::uint8_t value) {
    const std::string digits = HexByteToStr2(value);
    SendChar(static_cast<std::uint8_t>(digits[0]));
    SendChar(static_cast<std::uint8_t>(digits[1]));
}

void Link::SendCommand(std::string_view command) {
    if (!IsOpen())
        return;
    SendByte(ctl::CAN);
    // The programmer takes CAN as "forget what you were doing"; give it time to settle before
    // the new frame, then drop whatever it said meanwhile.
    host_.Pause(kFramePauseMs);
    DiscardBuffers();
    // The pause handles no events; a Stop pressed meanwhile is taken now, by the frame's first
    // character, so a command the user stopped does not reach the programmer whole.
    host_.PumpEvents(0);
    SendChar(ctl::STX);
    for (char c : command)
        SendChar(static_cast<std::uint8_t>(c));
    SendChar(ctl::ETX);
    SendWord(FrameChecksum(command));
    Flush();
}

WaitEnd Link::WaitForByte(std::uint8_t& value, Millis limitMs) {
    value = 0;
    timeOutFlag_ = false;
    Flush();
    const Millis deadline = host_.Now() + limitMs;
    // A byte that is already here is taken without looking at the events: during a read the
    // programmer's characters come faster than the events could be handled once each.
    while (flags_.StopPending() || !CharReady()) {
        // A line already lost has nothing more to bring: do not sleep out the limit.
        host_.PumpEvents(flags_.StopPending() || !IsOpen() ? 0 : deadline);
        if (StopConfirmed())
            return WaitEnd::Stopped;
        if (CharReady())
            break;
        if (host_.Now() >= deadline || !IsOpen()) {
            timeOutFlag_ = true;
            if (flags_.ExitRequested())
                return WaitEnd::Stopped;
            return IsOpen() ? WaitEnd::TimeOut : WaitEnd::LineLost;
        }
    }
    value = wire_->TakeChar();
    if (trace_)
        trace_(TraceDirection::Received, value, host_.Now());
    return WaitEnd::Byte;
}

void Link::DiscardBuffers() {
    if (wire_ == nullptr)
        return;
    wire_->DiscardInput();
    wire_->DiscardOutput();
}

}  // namespace kvqor
