// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/PassClock.h"

#include <algorithm>
#include <cstdio>

namespace kvqor {

void PassClock::PassBegins(Millis now) {
    running_ = true;
    begin_ = now;
    stepBegin_ = now;
    // Until Progress reports a point short of the end, TimeLeft stays empty.
    at_.reset();
}

void PassClock::GaugeShown(std::uint16_t last, Millis now) {
    // Each step's per-block rate is measured from its own gauge, not from the pass start.
    stepBegin_ = now;
    last_ = last;
    at_.reset();
}

void PassClock::Progress(std::uint16_t at, Millis now) {
    (void)now;
    // A single reply moves the gauge to its end at once; only progress short of the end is a
    // transfer under way.
    if (at < last_)
        at_ = at;
    else
        at_.reset();
}

void PassClock::PassEnds(Millis now) {
    // A second end without a new begin leaves lastPass_ as it was.
    if (!running_)
        return;
    running_ = false;
    lastPass_ = now - begin_;
    at_.reset();
}

std::optional<Millis> PassClock::Elapsed(Millis now) const {
    if (!running_)
        return std::nullopt;
    return now - begin_;
}

std::optional<Millis> PassClock::TimeLeft(Millis now) const {
    if (!running_ || !at_)
        return std::nullopt;
    // With last_ 8191 and at_ 127: done is 128, left 8064, blocksLeft 126 and blocksDone 2, and
    // the line time is 126 blocks at kCharsPerBlock characters each at baud_.
    const std::uint32_t done = *at_ + 1;
    const std::uint32_t left = last_ + 1 - done;
    const Millis blocksLeft = (left + kBlockSize - 1) / kBlockSize;
    const Millis line = blocksLeft * kCharsPerBlock * kBitsPerChar * 1000 / baud_;
    const std::uint32_t blocksDone = done / kBlockSize;
    if (blocksDone == 0)
        return line;
    const Millis perBlock = (now - stepBegin_) / blocksDone;
    // The longer estimate wins, so a programmer slower than the line sets the figure.
    return std::max(line, blocksLeft * perBlock);
}

std::string FormatDuration(Millis ms) {
    // A negative time shows as "0:00"; 3723000 ms gives "1:02:03".
    const long long seconds = std::max<Millis>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace kvqor
