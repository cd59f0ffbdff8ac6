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
    std::string operator_name;  // who ran the station
    std::string job;            // the job file the pass ran, as given; empty without one
    std::string job_sha256;     // of that file

    bool operator==(const PassRow&) const = default;
};

// The pass record's columns, in the table's order: the local schema and its upgrades, the insert,
// the reader, history's output and the central record's table all come from this one table.
struct PassColumn {
    std::string_view name;
    std::string PassRow::*field;
    int since;  // the local schema version that added it
};
inline constexpr std::array<PassColumn, 19> kPassColumns = {{
    {"started_at", &PassRow::started_at, 1},
    {"finished_at", &PassRow::finished_at, 1},
    {"station", &PassRow::station, 1},
    {"port", &PassRow::port, 1},
    {"port_id", &PassRow::port_id, 1},
    {"programmer", &PassRow::programmer, 1},
    {"part", &PassRow::part, 1},
    {"operation", &PassRow::operation, 1},
    {"file", &PassRow::file, 1},
    {"file_sha256", &PassRow::file_sha256, 1},
    {"checksum", &PassRow::checksum, 1},
    {"serial", &PassRow::serial, 1},
    {"result", &PassRow::result, 1},
    {"step", &PassRow::step, 1},
    {"report", &PassRow::report, 1},
    {"kvqor_version", &PassRow::kvqor_version, 1},
    {"operator", &PassRow::operator_name, 2},
    {"job", &PassRow::job, 3},
    {"job_sha256", &PassRow::job_sha256, 3},
}};

// The column names joined by ", " (optionally each after `prefix`).
std::string PassColumnList(std::string_view prefix = {});
// INSERT INTO passes with one parameter per column, in the table's order.
std::string PassInsertSql();

// "2026-12-12T12:41:59.123Z"
std::string IsoUtcMillis(std::chrono::system_clock::time_point at);

struct HistoryFilter {
    std::string since;  // rows that finished at or after this ISO 8601 time (a prefix is fine)
    std::optional<std::string> serial;
    std::optional<std::string> result;
    std::optional<std::string> station;
};

// A history filter as SQL for SQLite ('?') or PostgreSQL ('$'): the condition, with parameters
// numbered from 1 in the order of `values`.
struct FilterSql {
    std::string where;
    std::vector<std::string> values;
};
FilterSql WhereOf(const HistoryFilter& filter, char mark);

// history --summary: yield per station, port and day, and the most frequent failures.
struct YieldRow {
    std::string station;
    std::string port;
    std::string day;  // 2026-03-01 (UTC)
    std::int64_t passed = 0;
    std::int64_t total = 0;
};
struct FailureCount {
    std::string step;
    std::string report;
    std::int64_t count = 0;
};
struct PassSummary {
    std::vector<YieldRow> yield;
    std::vector<FailureCount> failures;  // most frequent first
};
// The summary's two queries over `table` (the same text for both databases).
inline constexpr std::size_t kSummaryFailures = 10;
std::string YieldSql(std::string_view table, const FilterSql& filter);
std::string FailureSql(std::string_view table, const FilterSql& filter);

// A row of the record with its place in the file: the central record's seq.
struct NumberedRow {
    std::int64_t id = 0;
    PassRow row;
};

// Where a row stands with the central record.
enum class UploadState { Waiting = 0, Uploaded = 1, Conflict = 2 };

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
    // Rows recorded in the file (by every writer), or why they cannot be counted.
    Result<std::int64_t> Count();
    // The rows that match, oldest first.
    Result<std::vector<PassRow>> Query(const HistoryFilter& filter);
    Result<PassSummary> Summary(const HistoryFilter& filter);

    const std::string& Path() const { return path_; }

    // The file's own identity, a UUID made when the file was created (or first upgraded): it keeps
    // rows of a new or replaced file apart from those of the old one on the central record.
    Result<std::string> Identity();
    // The rows not yet on the central record, oldest first, at most `limit`.
    Result<std::vector<NumberedRow>> Waiting(std::size_t limit);
    // How many rows wait.
    Result<std::int64_t> WaitingCount();
    // Marks rows in one transaction.
    Result<void> Mark(const std::vector<std::int64_t>& ids, UploadState state);
    // For a connection that only marks rows: its commits are not synced one by one. A mark lost to
    // a power cut only sends its rows again, which the central record takes as already there; and
    // a pass being recorded meanwhile does not wait behind another sync.
    Result<void> MarkWithoutSync() { return Exec("PRAGMA synchronous = NORMAL"); }

private:
    Result<void> Exec(const char* sql);
    // Checks the file is a pass record (or new), and makes it one; one try.
    Result<void> SetUp();
    Result<void> Upgrade();
    Result<int> ReadVersion();

    sqlite3* db_ = nullptr;
    std::string path_;
    std::mutex mutex_;
};

}  // namespace kvqor::production
