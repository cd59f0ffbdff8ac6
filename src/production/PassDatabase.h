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
    std::string job;         // the job file the pass ran, as given; empty without one
    std::string job_sha256;  // of that file
};

// The column names, in the table's order, and a row's fields in the same order.
inline constexpr std::size_t kPassColumnCount = 18;
inline constexpr std::array<std::string_view, kPassColumnCount> kPassColumns = {
    "started_at", "finished_at", "station", "port",          "port_id",  "programmer",
    "part",       "operation",   "file",    "file_sha256",   "checksum", "serial",
    "result",     "step",        "report",  "kvqor_version", "job",      "job_sha256"};
std::array<std::string*, kPassColumnCount> Fields(PassRow& row);
std::array<const std::string*, kPassColumnCount> Fields(const PassRow& row);

// "2026-12-12T12:41:59.123Z"
std::string IsoUtcMillis(std::chrono::system_clock::time_point at);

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

    // Opens the file for recording, creating it and the table when new. A file that is not a
    // regular file, or holds anything but a kvqor pass record, is refused and left as it is.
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
    // Checks the file is a pass record (or new), and makes it one; one try.
    Result<void> SetUp();
    // The column list of a query: a column that the file's schema does not have yet reads as ''.
    std::string SelectList() const;

    sqlite3* db_ = nullptr;
    std::string path_;
    int schemaVersion_ = 0;
    std::mutex mutex_;
};

}  // namespace kvqor::production
