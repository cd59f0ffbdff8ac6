// SPDX-License-Identifier: GPL-3.0-or-later
// The pass's times: elapsed, the time a block transfer still needs from the line's speed and the
// blocks done, and how long the pass took.

#include <gtest/gtest.h>

#include "ops/PassClock.h"

namespace kvqor {
namespace {

TEST(PassClockTest, TimeLeftFollowsTheLineUntilTheProgrammerIsSlower) {
    PassClock clock(19200);
    EXPECT_EQ(clock.Elapsed(0), std::nullopt);
    clock.PassBegins(1000);
    clock.GaugeShown(0x07FF, 1000);                 // 32 blocks
    EXPECT_EQ(clock.TimeLeft(1000), std::nullopt);  // nothing under way yet

    // First byte: 32 blocks of 131 characters at 19200 baud.
    clock.Progress(0, 1010);
    EXPECT_EQ(clock.TimeLeft(1010), 32 * 131 * 10 * 1000 / 19200);
    // Eight blocks in 400 ms, faster than the line could have carried them: the line decides.
    clock.Progress(0x01FF, 1400);
    EXPECT_EQ(clock.TimeLeft(1400), 24 * 131 * 10 * 1000 / 19200);
    // Eight blocks in 4 s: 500 ms each for the 24 left.
    clock.Progress(0x01FF, 5000);
    EXPECT_EQ(clock.TimeLeft(5000), 24 * 500);
    EXPECT_EQ(clock.Elapsed(5000), 4000);

    // A single reply puts the gauge at its end at once: no transfer, no time left.
    clock.GaugeShown(0x07FF, 6000);
    clock.Progress(0x07FF, 8000);
    EXPECT_EQ(clock.TimeLeft(8000), std::nullopt);

    clock.PassEnds(9500);
    EXPECT_FALSE(clock.Running());
    EXPECT_EQ(clock.LastPass(), 8500);
    EXPECT_EQ(clock.TimeLeft(9500), std::nullopt);
    clock.PassEnds(12000);  // said twice, counted once
    EXPECT_EQ(clock.LastPass(), 8500);
}

TEST(PassClockTest, DurationsAsShown) {
    for (const auto& [ms, text] : {std::pair{Millis{0}, "0:00"},
                                   {999, "0:00"},
                                   {7'000, "0:07"},
                                   {750'000, "12:30"},
                                   {3'723'000, "1:02:03"},
                                   {-5, "0:00"}})
        EXPECT_EQ(FormatDuration(ms), text) << ms;
}

}  // namespace
}  // namespace kvqor
