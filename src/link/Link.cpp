// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Link.h"

#include <string>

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
        host_.Message(MessageKind::Error, kComportNotFound);
        return;
    }
    const Millis roomBy = host_.Now() + kSendRoomMs;
    for (;;) {
        // Look at the events once per character even when the buffer has room, so Stop stays live
        // during a long transfer; sleep only while the buffer is full.
        const bool room = wire_->OutFree() >= 1;
        if (!room)
            Flush();  // what is held must not wait for the room it takes
        host_.PumpEvents(room || flags_.StopPending() ? 0 : roomBy);
        if (!IsOpen())
            return;  // the line was lost while we waited: nothing to send it on
        const bool roomNow = wire_->OutFree() >= 1;
        if (flags_.Forced()) {
            // A forced stop drops no character that fits, so the CAN that ends the command still
            // goes out; one that does not fit is dropped at once, the stop ends the wait.
            if (roomNow) {
                Put(c);
            } else {
                flags_.ConfirmForcedStop();
            }
            return;
        }
        if (StopConfirmed())
            return;
        if (roomNow) {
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
    SendChar(ctl::STX);
    for (char c : command)
        SendChar(static_cast<std::uint8_t>(c));
    SendChar(ctl::ETX);
    SendWord(FrameChecksum(command));
    Flush();
}

bool Link::ReadByte(std::uint8_t& value, Millis limitMs) {
    value = 0;
    timeOutFlag_ = false;
    Flush();
    const Millis deadline = host_.Now() + limitMs;
    for (;;) {
        // A line already lost has nothing more to bring: do not sleep out the limit.
        host_.PumpEvents(CharReady() || flags_.StopPending() || !IsOpen() ? 0 : deadline);
        if (StopConfirmed())
            return false;
        if (!CharReady() && (host_.Now() >= deadline || !IsOpen()))
            timeOutFlag_ = true;
        if (CharReady() || timeOutFlag_)
            break;
    }
    if (!CharReady())
        return false;
    value = wire_->TakeChar();
    timeOutFlag_ = false;
    if (trace_)
        trace_(TraceDirection::Received, value, host_.Now());
    return true;
}

void Link::DiscardBuffers() {
    if (wire_ == nullptr)
        return;
    wire_->DiscardInput();
    wire_->DiscardOutput();
}

}  // namespace kvqor
