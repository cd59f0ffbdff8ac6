// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the pass record back, from the station's file or from the line's central record, with
// the same filters: the rows, or their summary.

#include <string>
#include <vector>

#include "production/PassDatabase.h"

namespace kvqor::production {

// One of the two: the station's file, or the central record's connection string.
struct HistorySource {
    std::string dbPath;
    std::string conninfo;
};

// --since's text as the prefix that stored times are compared with ("2026-03-01T08:00"); a time
// with a space or a final Z is taken too.
Result<std::string> SinceFromText(const std::string& text);

// The central record's failures carry std::errc::host_unreachable when it could not be reached.
Result<std::vector<PassRow>> ReadHistory(const HistorySource& source, const HistoryFilter& filter);
Result<PassSummary> ReadSummary(const HistorySource& source, const HistoryFilter& filter);

}  // namespace kvqor::production
