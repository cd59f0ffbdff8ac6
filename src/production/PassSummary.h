// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a set of pass rows adds up to: passes and failures per hour, and the failures grouped by
// the step that failed and its report, the most frequent first.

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

struct FailureCount {
    std::string step;
    std::string report;
    int count = 0;
};

// The failed rows grouped by step and report: the most frequent first, equal counts by step and
// report.
std::vector<FailureCount> FailuresByStep(const std::vector<PassRow>& rows);

}  // namespace kvqor::production
