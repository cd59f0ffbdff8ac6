// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/PassDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

namespace kvqor::production {

namespace {

// The schema's steps, each from the version before (kept in PRAGMA user_version) to the next. A
// step only adds, so a file keeps every row it had and older programs' rows read on.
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
)";

// The job file a pass ran.
constexpr const char* kAddJob = R"(
ALTER TABLE passes ADD COLUMN job TEXT NOT NULL DEFAULT '';
ALTER TABLE passes ADD COLUMN job_sha256 TEXT NOT NULL DEFAULT '';
)";

constexpr std::array kSchemaSteps{kCreateSchema, kAddJob};
constexpr int kSchemaVersion = static_cast<int>(kSchemaSteps.size());

// The version that added a column; 1 for those of the first schema.
int ColumnSince(std::string_view column) {
    return column == "job" || column == "job_sha256" ? 2 : 1;
}

constexpr const char* kNotOurs = "not a kvqor pass record: ";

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

// SQLite's message, and the system's reason when the file itself failed. Another program holding
// the file is told by its code, so a caller may wait and try again.
Error Failure(sqlite3* db) {
    std::error_code code;
    switch (sqlite3_errcode(db)) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            code = std::make_error_code(std::errc::device_or_resource_busy);
            break;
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

// SQLite would make a journal beside a device ("/dev/null-journal") and read a FIFO without end.
Result<void> CheckRegularFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {};  // made as a new file
        return Error::FromErrno(errno);
    }
    if (!S_ISREG(info.st_mode))
        return Error{"not a regular file", std::make_error_code(std::errc::invalid_argument)};
    return {};
}

// What a file holds before anything is written to it.
struct Contents {
    int version = 0;
    int objects = 0;  // tables, indexes and the like, of any program
};

Result<Contents> Inspect(sqlite3* db) {
    Statement query;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_master)",
                           -1, &query.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(query.stmt) != SQLITE_ROW) {
        return Failure(db);
    }
    return Contents{sqlite3_column_int(query.stmt, 0), sqlite3_column_int(query.stmt, 1)};
}

// The columns a file of schema `version` must have.
Result<void> CheckPassesTable(sqlite3* db, int version) {
    Statement columns;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('passes')", -1, &columns.stmt, nullptr) !=
        SQLITE_OK) {
        return Failure(db);
    }
    std::vector<std::string> names;
    int step = 0;
    while ((step = sqlite3_step(columns.stmt)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns.stmt, 0)));
    if (step != SQLITE_DONE)
        return Failure(db);
    if (names.empty())
        return Error{std::string(kNotOurs) + "it has no passes table", {}};
    for (std::string_view column : kPassColumns) {
        if (ColumnSince(column) <= version && std::find(names.begin(), names.end(), column) == names.end())
            return Error{std::string(kNotOurs) + "its passes table has no column " + std::string(column), {}};
    }
    return {};
}

}  // namespace

std::array<std::string*, kPassColumnCount> Fields(PassRow& r) {
    return {&r.started_at, &r.finished_at, &r.station, &r.port,          &r.port_id,  &r.programmer,
            &r.part,       &r.operation,   &r.file,    &r.file_sha256,   &r.checksum, &r.serial,
            &r.result,     &r.step,        &r.report,  &r.kvqor_version, &r.job,      &r.job_sha256};
}

std::array<const std::string*, kPassColumnCount> Fields(const PassRow& r) {
    std::array<const std::string*, kPassColumnCount> out{};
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

std::string PassDatabase::SelectList() const {
    std::string out;
    for (std::string_view column : kPassColumns) {
        if (!out.empty())
            out += ", ";
        out += ColumnSince(column) <= schemaVersion_ ? std::string(column) : "'' AS " + std::string(column);
    }
    return out;
}

Result<void> PassDatabase::Open(const std::string& path, int busyMs) {
    path_ = path;
    if (auto regular = CheckRegularFile(path); !regular)
        return regular;
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    if (sqlite3_db_readonly(db_, "main") == 1) {
        return Error{"the file is read-only", std::make_error_code(std::errc::read_only_file_system)};
    }
    sqlite3_busy_timeout(db_, busyMs);
    // SQLite's busy wait does not cover every lock of setting a file up: switching to WAL, and a
    // schema being made by another program starting at the same moment, fail at once. Stations
    // started together by one script must all start, so the whole setup waits as long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
    std::minstd_rand jitter(std::random_device{}());
    for (;;) {
        Result<void> set = SetUp();
        if (set || set.Failure().code != std::errc::device_or_resource_busy ||
            std::chrono::steady_clock::now() >= deadline)
            return set;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

Result<void> PassDatabase::SetUp() {
    Result<Contents> found = Inspect(db_);
    if (!found)
        return found.Failure();
    if (found->version > kSchemaVersion) {
        return Error{"the pass record was written by a newer kvqor (schema version " +
                         std::to_string(found->version) + ")",
                     {}};
    }
    // Nothing is written to a file that is not ours, not even the switch to WAL.
    if (found->version == 0 && found->objects > 0)
        return Error{std::string(kNotOurs) + "it holds other tables", {}};
    if (found->version > 0) {
        if (auto ours = CheckPassesTable(db_, found->version); !ours)
            return ours;
    }
    // WAL lets readers and several writers share the file; FULL syncs the log at every commit,
    // so a committed pass survives a power loss.
    if (auto set = Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"); !set)
        return set;
    schemaVersion_ = kSchemaVersion;
    if (found->version == kSchemaVersion)
        return {};
    // Made or brought up to date under a write lock, so two programs starting on a new or older
    // file agree on one schema; the file is looked at again under the lock, as the other may have
    // done the steps meanwhile.
    if (auto begun = Exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    Result<void> made = [this]() -> Result<void> {
        Result<Contents> again = Inspect(db_);
        if (!again)
            return again.Failure();
        if (again->version == 0 && again->objects > 0)
            return Error{std::string(kNotOurs) + "it holds other tables", {}};
        if (again->version == kSchemaVersion)
            return CheckPassesTable(db_, again->version);
        for (int step = again->version; step < kSchemaVersion; ++step) {
            if (auto done = Exec(kSchemaSteps[static_cast<std::size_t>(step)]); !done)
                return done;
        }
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
        return Exec(setVersion.c_str());
    }();
    if (!made) {
        (void)Exec("ROLLBACK");
        return made;
    }
    return Exec("COMMIT");
}

Result<void> PassDatabase::OpenForReading(const std::string& path) {
    path_ = path;
    if (auto regular = CheckRegularFile(path); !regular)
        return regular;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        return Failure(db_);
    }
    sqlite3_busy_timeout(db_, kDefaultBusyMs);
    Result<Contents> found = Inspect(db_);
    if (!found)
        return found.Failure();
    schemaVersion_ = found->version;
    return CheckPassesTable(db_, found->version);
}

Result<void> PassDatabase::Record(const PassRow& row) {
    std::lock_guard guard(mutex_);
    static const std::string kInsert = [] {
        std::string values = "?";
        for (std::size_t i = 1; i < kPassColumnCount; ++i)
            values += ",?";
        return "INSERT INTO passes (" + ColumnList() + ") VALUES (" + values + ")";
    }();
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
    std::string sql = "SELECT " + SelectList() + " FROM passes WHERE finished_at >= ?1";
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
