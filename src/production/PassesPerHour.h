// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passes and failures per hour, from the rows the viewer shows.

#include <string>
#include <vector>

#include "production/PassDatabase.h"

namespace kvqor::production {

struct HourCount {
    std::string hour;  // UTC, "2026-12-12T08"
    int passes = 0;
    int failures = 0;
};

// One entry per hour from the first row's to the last row's, oldest first; hours without a row
// count zero, so the gaps show. Rows with a finishing time that is not ISO 8601 are left out.
// Over more than `maxSpan` hours only the hours that have rows are listed.
std::vector<HourCount> PassesPerHour(const std::vector<PassRow>& rows, int maxSpan = 14 * 24);

}  // namespace kvqor::production
