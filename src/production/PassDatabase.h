// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass record: one row per pass (and per fuse write) in an SQLite database, committed before
// the pass is reported, so a crash or power loss never costs a pass that was shown as recorded.
// Several programs may write the same file at once; a writer waits a few seconds for another.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/Result.h"

struct sqlite3;

namespace kvqor::production {

// The table's columns, all as text: times are UTC ISO 8601 with milliseconds.
struct PassRow {
    std::string started_at;
    std::string finished_at;
    std::string station;
    std::string port;
    std::string port_id;
    std::string programmer;
    std::string part;
    std::string operation;
    std::string file;
    std::string file_sha256;
    std::string checksum;
    std::string serial;  // empty when the pass carried none
    std::string result;  // pass, fail or stop
    std::string step;    // the step that failed
    std::string report;
    std::string kvqor_version;
};

// The column names, in the table's order, and a row's fields in the same order.
inline constexpr std::array<std::string_view, 16> kPassColumns = {
    "started_at", "finished_at", "station",  "port",   "port_id", "programmer", "part",   "operation",
    "file",       "file_sha256", "checksum", "serial", "result",  "step",       "report", "kvqor_version"};
std::array<std::string*, 16> Fields(PassRow& row);
std::array<const std::string*, 16> Fields(const PassRow& row);

// "2026-12-12T12:41:59.123Z"
std::string IsoUtcMillis(std::chrono::system_clock::time_point at);

// The lower bound of a --since or the viewer's Since field: a UTC time as "2026-03-01",
// "2026-03-01 08:00" or "2026-03-01T08:00:00.5Z", in the form the rows keep it. Empty stays empty.
Result<std::string> SinceBound(std::string_view text);

struct HistoryFilter {
    std::string since;  // rows that finished at or after this ISO 8601 time (a prefix is fine)
    std::optional<std::string> serial;
    std::optional<std::string> result;
};

class PassDatabase {
public:
    // How long a writer waits for another one before it gives up.
    static constexpr int kDefaultBusyMs = 5000;

    PassDatabase() = default;
    ~PassDatabase();
    PassDatabase(const PassDatabase&) = delete;
    PassDatabase& operator=(const PassDatabase&) = delete;

    // Opens the file for recording, creating it and the table when new.
    Result<void> Open(const std::string& path, int busyMs = kDefaultBusyMs);
    // Opens an existing file only to read it.
    Result<void> OpenForReading(const std::string& path);

    // One transaction: the row is either all there or not at all.
    Result<void> Record(const PassRow& row);
    // Rows recorded in the file (by every writer), or -1 when it cannot be counted.
    std::int64_t Count();
    // The rows that match, oldest first.
    Result<std::vector<PassRow>> Query(const HistoryFilter& filter);

    const std::string& Path() const { return path_; }

private:
    Result<void> Exec(const char* sql);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::mutex mutex_;
};

}  // namespace kvqor::production
