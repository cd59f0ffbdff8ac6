// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/PassDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <regex>

namespace kvqor::production {

namespace {

// The schema's version in PRAGMA user_version; a later change adds a step from the one before.
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateSchema = R"(
CREATE TABLE IF NOT EXISTS passes (
    id            INTEGER PRIMARY KEY,
    started_at    TEXT NOT NULL,
    finished_at   TEXT NOT NULL,
    station       TEXT NOT NULL,
    port          TEXT NOT NULL,
    port_id       TEXT NOT NULL,
    programmer    TEXT NOT NULL,
    part          TEXT NOT NULL,
    operation     TEXT NOT NULL,
    file          TEXT NOT NULL,
    file_sha256   TEXT NOT NULL,
    checksum      TEXT NOT NULL,
    serial        TEXT NOT NULL,
    result        TEXT NOT NULL CHECK (result IN ('pass', 'fail', 'stop')),
    step          TEXT NOT NULL,
    report        TEXT NOT NULL,
    kvqor_version TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS passes_serial ON passes (serial);
CREATE INDEX IF NOT EXISTS passes_finished_at ON passes (finished_at);
PRAGMA user_version = 1;
)";

std::string ColumnList() {
    std::string out;
    for (std::string_view column : kPassColumns) {
        if (!out.empty())
            out += ", ";
        out += column;
    }
    return out;
}

std::string Message(sqlite3* db) {
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

// SQLite's message, and the system's reason when the file itself failed.
Error Failure(sqlite3* db) {
    std::error_code code;
    switch (sqlite3_errcode(db)) {
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_PERM:
            if (const int error = sqlite3_system_errno(db); error != 0)
                code = std::error_code(error, std::generic_category());
            break;
        default:
            break;
    }
    return {Message(db), code};
}

// Finalises a statement on every way out.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

std::array<std::string*, 16> Fields(PassRow& r) {
    return {&r.started_at, &r.finished_at, &r.station, &r.port,         &r.port_id,  &r.programmer,
            &r.part,       &r.operation,   &r.file,    &r.file_sha256,  &r.checksum, &r.serial,
            &r.result,     &r.step,        &r.report,  &r.kvqor_version};
}

std::array<const std::string*, 16> Fields(const PassRow& r) {
    std::array<const std::string*, 16> out{};
    const auto fields = Fields(const_cast<PassRow&>(r));
    std::copy(fields.begin(), fields.end(), out.begin());
    return out;
}

std::string IsoUtcMillis(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((ms % 1000 + 1000) % 1000));
    return text;
}

Result<std::string> SinceBound(std::string_view text) {
    // Times are kept as UTC ISO 8601 text, so a prefix compares as the time it names.
    static const std::regex kTime(R"(\d{4}(-\d\d(-\d\d([T ]\d\d(:\d\d(:\d\d(\.\d{1,3})?)?)?)?)?)?Z?)");
    std::string bound(text);
    if (!bound.empty() && !std::regex_match(bound, kTime))
        return Error{"a UTC time as 2026-03-01 or 2026-03-01T08:00, not '" + bound + "'", {}};
    std::replace(bound.begin(), bound.end(), ' ', 'T');
    if (bound.ends_with('Z'))
        bound.pop_back();
    return bound;
}

PassDatabase::~PassDatabase() {
    sqlite3_close(db_);
}

Result<void> PassDatabase::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Error error = Failure(db_);
        if (message != nullptr)
            error.message = message;
        sqlite3_free(message);
        return error;
    }
    return {};
}

Result<void> PassDatabase::Open(const std::string& path, int busyMs) {
    path_ = path;
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    if (sqlite3_db_readonly(db_, "main") == 1) {
        return Error{"the file is read-only", std::make_error_code(std::errc::read_only_file_system)};
    }
    sqlite3_busy_timeout(db_, busyMs);
    // WAL lets readers and several writers share the file; FULL syncs the log at every commit,
    // so a committed pass survives a power loss.
    if (auto set = Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"); !set)
        return set;
    Statement version;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(version.stmt) != SQLITE_ROW) {
        return Failure(db_);
    }
    const int found = sqlite3_column_int(version.stmt, 0);
    if (found > kSchemaVersion) {
        return Error{
            "the pass record was written by a newer kvqor (schema version " + std::to_string(found) + ")",
            {}};
    }
    if (found < kSchemaVersion) {
        // Created under a write lock, so two programs starting on a new file agree on one schema.
        if (auto begun = Exec("BEGIN IMMEDIATE"); !begun)
            return begun;
        if (auto created = Exec(kCreateSchema); !created) {
            (void)Exec("ROLLBACK");
            return created;
        }
        return Exec("COMMIT");
    }
    return {};
}

Result<void> PassDatabase::OpenForReading(const std::string& path) {
    path_ = path;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        return Failure(db_);
    }
    sqlite3_busy_timeout(db_, kDefaultBusyMs);
    Statement probe;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM passes LIMIT 1", -1, &probe.stmt, nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    return {};
}

Result<void> PassDatabase::Record(const PassRow& row) {
    std::lock_guard guard(mutex_);
    static const std::string kInsert =
        "INSERT INTO passes (" + ColumnList() + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    Statement insert;
    if (sqlite3_prepare_v2(db_, kInsert.c_str(), -1, &insert.stmt, nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    int index = 1;
    for (const std::string* value : Fields(row))
        sqlite3_bind_text(insert.stmt, index++, value->c_str(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
    // One statement in autocommit mode is one transaction.
    if (sqlite3_step(insert.stmt) != SQLITE_DONE)
        return Failure(db_);
    return {};
}

std::int64_t PassDatabase::Count() {
    std::lock_guard guard(mutex_);
    Statement count;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM passes", -1, &count.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(count.stmt) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(count.stmt, 0);
}

Result<std::vector<PassRow>> PassDatabase::Query(const HistoryFilter& filter) {
    std::lock_guard guard(mutex_);
    std::string sql = "SELECT " + ColumnList() + " FROM passes WHERE finished_at >= ?1";
    if (filter.serial)
        sql += " AND serial = ?2";
    if (filter.result)
        sql += " AND result = ?3";
    sql += " ORDER BY id";
    std::vector<PassRow> rows;
    Statement select;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &select.stmt, nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    sqlite3_bind_text(select.stmt, 1, filter.since.c_str(), -1, SQLITE_TRANSIENT);
    if (filter.serial)
        sqlite3_bind_text(select.stmt, 2, filter.serial->c_str(), -1, SQLITE_TRANSIENT);
    if (filter.result)
        sqlite3_bind_text(select.stmt, 3, filter.result->c_str(), -1, SQLITE_TRANSIENT);
    int step = 0;
    while ((step = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        PassRow row;
        int column = 0;
        for (std::string* field : Fields(row)) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, column));
            *field = text != nullptr ? text : "";
            ++column;
        }
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
        return Failure(db_);
    return rows;
}

}  // namespace kvqor::production
