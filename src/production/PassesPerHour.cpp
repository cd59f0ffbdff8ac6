// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/PassesPerHour.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

namespace kvqor::production {

namespace {

// "2026-12-12T08" as hours since the epoch.
std::optional<long long> HourNumber(const std::string& hour) {
    // Turns "2026-12-12T08" into a count of hours since the epoch, or nothing when the text is not
    // an hour of that form.
    std::tm tm{};
    char t = 0;
    int consumed = 0;
    // The text is an hour only if all five fields are read, exactly 13 characters are consumed and
    // a 'T' separates the date from the hour.
    if (std::sscanf(hour.c_str(), "%4d-%2d-%2d%c%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &t, &tm.tm_hour,
                    &consumed) != 5 ||
        consumed != 13 || t != 'T')
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC, so the seconds divide into whole hours: "1970-01-01T02"
    // gives 7200 / 3600 = 2.
    return static_cast<long long>(timegm(&tm)) / 3600;
}

std::string HourText(long long number) {
    const std::time_t at = static_cast<std::time_t>(number * 3600);
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour);
    return text;
}

}  // namespace

std::vector<HourCount> PassesPerHour(const std::vector<PassRow>& rows, int maxSpan) {
    std::map<long long, HourCount> hours;
    for (const PassRow& row : rows) {
        const std::string hour = row.finished_at.substr(0, 13);
        const auto number = HourNumber(hour);
        if (!number)
            continue;
        // Keyed by hour number, the map keeps the entries oldest first and merges rows of the same
        // hour. A "stop" row still makes its hour appear, but it counts in neither total.
        HourCount& count = hours[*number];
        count.hour = hour;
        count.passes += row.result == "pass" ? 1 : 0;
        count.failures += row.result == "fail" ? 1 : 0;
    }
    // Gaps are filled only when the span is under maxSpan. Rows in hours 10 and 13 give a span of
    // 3, so hours 11 and 12 are added with zero counts. try_emplace leaves the hours that already
    // have rows untouched.
    if (!hours.empty() && hours.rbegin()->first - hours.begin()->first < maxSpan) {
        for (long long n = hours.begin()->first; n < hours.rbegin()->first; ++n) {
            if (auto [at, added] = hours.try_emplace(n); added)
                at->second.hour = HourText(n);
        }
    }
    std::vector<HourCount> out;
    out.reserve(hours.size());
    for (auto& [number, count] : hours)
        out.push_back(std::move(count));
    return out;
}

}  // namespace kvqor::production
