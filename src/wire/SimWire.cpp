// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/SimWire.h"

#include "link/Link.h"

#include <algorithm>
#include <cctype>

namespace kvqor {

bool IsSimPort(std::string_view name) {
    // Letters of `name` are lowered before comparing and the lengths must match, so "SIM" matches
    // while "sim0" does not.
    return std::equal(name.begin(), name.end(), kSimPortName.begin(), kSimPortName.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

SimWire::SimWire(sim::FirmwareSettings settings) : firmware_(std::move(settings)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Deliver(); });
}

sim::Micros SimWire::Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

void SimWire::Reconnect() {
    firmware_.Reset();
    rx_.clear();
    open_ = true;
}

std::size_t SimWire::OutFree() const {
    return open_ ? kOutBufferChars : 0;
}

void SimWire::Put(std::string_view chars) {
    if (!open_)
        return;
    // Each byte reaches the firmware stamped with the time it was put, in microseconds since the
    // wire was made.
    for (char c : chars)
        firmware_.Receive(static_cast<std::uint8_t>(c), Now());
    Schedule();
}

std::uint8_t SimWire::TakeChar() {
    // Only valid after CharReady(): the deque must not be empty.
    const std::uint8_t b = rx_.front();
    rx_.pop_front();
    return b;
}

void SimWire::Schedule() {
    const sim::Micros next = firmware_.NextOutputTime();
    if (next == sim::kNever) {
        timer_.stop();
        return;
    }
    // An output already due gives a negative wait, clamped to 0, so it is delivered on the event
    // loop's next turn.
    timer_.start(std::chrono::milliseconds(std::max<Millis>(0, sim::MillisCeil(next - Now()))));
}

void SimWire::Deliver() {
    for (const sim::Output& o : firmware_.TakeDue(Now())) {
        if (o.kind == sim::Output::Kind::DropLine) {
            // Bytes later in the same batch are dropped too, since open_ is now false.
            open_ = false;
            rx_.clear();
        } else if (open_ && rx_.size() < kInBufferChars) {
            rx_.push_back(o.byte);  // beyond the bound it overruns, as a UART's buffer does
        }
    }
    // Re-armed for whatever the firmware emits next.
    Schedule();
}

}  // namespace kvqor
