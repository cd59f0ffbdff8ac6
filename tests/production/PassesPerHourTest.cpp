// SPDX-License-Identifier: GPL-3.0-or-later
// What the viewer's chart draws from the rows: passes and failures per hour with the empty hours
// in between; and the Since bound the viewer and history share.

#include <gtest/gtest.h>

#include "production/History.h"
#include "production/PassesPerHour.h"

namespace kvqor::production {
namespace {

PassRow Row(std::string finished, std::string result) {
    PassRow row;
    row.finished_at = std::move(finished);
    row.result = std::move(result);
    return row;
}

struct Hour {
    std::string hour;
    int passes;
    int failures;
    bool operator==(const Hour&) const = default;
};

std::vector<Hour> Hours(const std::vector<HourCount>& counts) {
    std::vector<Hour> out;
    for (const HourCount& c : counts)
        out.push_back({c.hour, c.passes, c.failures});
    return out;
}

TEST(PassesPerHour, HoursAcrossAYearEndCountPassesAndFailuresAndShowTheGaps) {
    const std::vector<PassRow> rows = {
        Row("2026-12-31T22:59:59.999Z", "pass"), Row("2026-12-31T22:00:00.000Z", "fail"),
        Row("2026-12-31T22:30:00.000Z", "stop"),  // a stop is neither
        Row("2027-01-01T01:05:00.000Z", "pass"), Row("garbage", "pass"),
    };
    EXPECT_EQ(Hours(PassesPerHour(rows)), (std::vector<Hour>{{"2026-12-31T22", 1, 1},
                                                             {"2026-12-31T23", 0, 0},
                                                             {"2027-01-01T00", 0, 0},
                                                             {"2027-01-01T01", 1, 0}}));
    // Beyond the span, only the hours that have rows: weeks of empty bars say nothing.
    EXPECT_EQ(Hours(PassesPerHour(rows, 2)),
              (std::vector<Hour>{{"2026-12-31T22", 1, 1}, {"2027-01-01T01", 1, 0}}));
    EXPECT_TRUE(PassesPerHour({}).empty());
}

TEST(History, SinceTakesUtcTimesInTheRowsForm) {
    const std::pair<const char*, const char*> kTaken[] = {
        {"", ""},
        {"2026", "2026"},
        {"2026-03-01", "2026-03-01"},
        {"2026-03-01 08:00", "2026-03-01T08:00"},
        {"2026-03-01T08:00:00.5Z", "2026-03-01T08:00:00.5"},
    };
    for (const auto& [text, bound] : kTaken) {
        const auto got = SinceFromText(text);
        ASSERT_TRUE(got.HasValue()) << text;
        EXPECT_EQ(*got, bound) << text;
    }
    for (const char* refused : {"yesterday", "2026-3-1", "2026-03-01T08:00+01:00", "' OR 1=1"}) {
        const auto got = SinceFromText(refused);
        ASSERT_FALSE(got.HasValue()) << refused;
        EXPECT_NE(got.Failure().message.find(refused), std::string::npos);
    }
}

}  // namespace
}  // namespace kvqor::production
