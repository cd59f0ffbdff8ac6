// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a pass has run, how long its block transfer still needs, and how long the last pass
// took: worked out from what an operation shows (its run state, gauge and progress), so any
// front end can feed it from its Display calls, in whatever thread they arrive.

#include <cstdint>
#include <optional>
#include <string>

#include "link/Host.h"
#include "link/Link.h"
#include "ops/DataBlock.h"

namespace kvqor {

class PassClock {
public:
    explicit PassClock(long baud = kLineBaud) : baud_(baud) {}

    void PassBegins(Millis now);
    // A step shows its gauge from 0 to `last`: a new transfer starts.
    void GaugeShown(std::uint16_t last, Millis now);
    void Progress(std::uint16_t at, Millis now);
    void PassEnds(Millis now);

    bool Running() const { return running_; }
    // Since the pass began; empty when none runs.
    std::optional<Millis> Elapsed(Millis now) const;
    // What the transfer under way still needs: the line's time for the bytes left, or, once blocks
    // went through, the time they took each if the programmer is slower than the line. Empty
    // outside a block transfer (a single-reply step moves the gauge only when it is done).
    std::optional<Millis> TimeLeft(Millis now) const;
    // How long the last pass ran; empty before the first one ended.
    std::optional<Millis> LastPass() const { return lastPass_; }

private:
    long baud_;
    bool running_ = false;
    Millis begin_ = 0;
    Millis stepBegin_ = 0;
    std::uint32_t last_ = 0;
    std::optional<std::uint32_t> at_;  // the progress of the transfer under way
    std::optional<Millis> lastPass_;
};

// "0:07", "12:30", "1:02:03".
std::string FormatDuration(Millis ms);

}  // namespace kvqor
