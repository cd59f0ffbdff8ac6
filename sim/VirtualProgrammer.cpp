// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/VirtualProgrammer.h"

namespace kvqor::sim {

// Binds this programmer to the wire in both directions: each byte the PC transmits reaches the
// firmware through FromPc, and each character the PC's output holds back calls Gate. The
// destructor clears both callbacks, so the wire never calls into a destroyed programmer.
VirtualProgrammer::VirtualProgrammer(VirtualClock& clock, VirtualWire& wire, FirmwareSettings settings)
    : clock_(clock), wire_(wire), firmware_(std::move(settings)) {
    wire_.SetPeer([this](std::uint8_t b) { FromPc(b); });
    wire_.OnHeld([this] { Gate(); });
}

VirtualProgrammer::~VirtualProgrammer() {
    wire_.SetPeer(nullptr);
    wire_.OnHeld(nullptr);
}

std::vector<std::string> VirtualProgrammer::CommandTexts() const {
    std::vector<std::string> texts;
    for (const auto& c : firmware_.Commands())
        texts.push_back(c.command);
    return texts;
}

void VirtualProgrammer::Reconnect() {
    firmware_.Reset();
    wire_.Drop();  // what the old line held never reaches the new one
    // Runs after the drop has emptied the held bytes, so unholding transmits nothing stale to the
    // freshly reset firmware. It also puts the output capacity back to the default.
    wire_.HoldOutput(false);
    wire_.Reopen();
}

void VirtualProgrammer::FromPc(std::uint8_t b) {
    // The firmware sees the byte first, so Schedule times any answer from it. Gate runs last, so
    // the next held character waits for the firmware's updated take time.
    firmware_.Receive(b, clock_.NowMicros());
    Schedule();
    Gate();
}

void VirtualProgrammer::Gate() {
    const Micros next = firmware_.NextTakeTime();
    // A take time of 0 returns without holding the PC's output.
    if (next == 0)
        return;
    // The PC's characters wait in its output buffer until the firmware takes them.
    wire_.HoldOutput(true, VirtualWire::kDefaultCapacity);
    // Only one release is pending at a time. None is scheduled when the firmware takes nothing
    // (kNever) or nothing is held; each release calls Gate again to chain the next character.
    if (next == kNever || releaseAt_ != kNever || wire_.Held() == 0)
        return;
    releaseAt_ = std::max(next, clock_.NowMicros());
    // A clock event can fire after the programmer is gone; the expired weak pointer makes it do
    // nothing.
    clock_.AtMicros(releaseAt_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        releaseAt_ = kNever;
        wire_.ReleaseOne();  // the firmware takes it, which gates the next one
        Gate();
    });
}

void VirtualProgrammer::Schedule() {
    const Micros next = firmware_.NextOutputTime();
    // Only the earliest wake is kept. An output due at or after wakeAt_ is covered by the pending
    // event, whose Deliver calls Schedule again.
    if (next == kNever || next >= wakeAt_)
        return;
    wakeAt_ = next;
    clock_.AtMicros(next, [this, alive = std::weak_ptr<bool>(alive_), next] {
        if (alive.expired())
            return;
        // A newer, earlier event may own wakeAt_ by now. Only the matching event clears it. For
        // example, a wake at 1000 us is replaced by one at 500; the event at 500 clears wakeAt_,
        // and the one at 1000 still delivers.
        if (wakeAt_ == next)
            wakeAt_ = kNever;
        Deliver();
    });
}

void VirtualProgrammer::Deliver() {
    // Outputs due by now come in order. After a DropLine, later bytes in the same batch are
    // ignored, because DeliverNow skips a closed line.
    for (const Output& o : firmware_.TakeDue(clock_.NowMicros())) {
        if (o.kind == Output::Kind::DropLine) {
            wire_.Drop();
        } else {
            wire_.DeliverNow(o.byte);
        }
    }
    Schedule();
}

}  // namespace kvqor::sim
