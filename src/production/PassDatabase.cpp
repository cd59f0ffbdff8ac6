// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/PassDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

namespace kvqor::production {

namespace {

// The schema's version in PRAGMA user_version; each version adds a step from the one before.
constexpr int kSchemaVersion = 3;

// The result column only takes the three results.
std::string ColumnDefinition(const PassColumn& c) {
    // Every column is text and never NULL. SQLite lets ALTER TABLE ADD COLUMN add a NOT NULL
    // column only with a non-null default, so columns added after version 1 get ''.
    std::string text = std::string(c.name) + " TEXT NOT NULL";
    if (c.since > 1)
        text += " DEFAULT ''";  // rows recorded before the column existed
    // Makes SQLite refuse an insert whose result is anything other than these three words.
    if (c.name == "result")
        text += " CHECK (result IN ('pass', 'fail', 'stop'))";
    return text;
}

// From version 0 (a new file) to 1.
std::string CreateVersion1() {
    // Builds the first table from the columns with since == 1. The two indexes serve WhereOf's
    // filters on serial and finished_at.
    std::string sql = "CREATE TABLE IF NOT EXISTS passes (\n    id INTEGER PRIMARY KEY";
    for (const PassColumn& c : kPassColumns) {
        if (c.since == 1)
            sql += ",\n    " + ColumnDefinition(c);
    }
    sql += R"();
CREATE INDEX IF NOT EXISTS passes_serial ON passes (serial);
CREATE INDEX IF NOT EXISTS passes_finished_at ON passes (finished_at);
)";
    return sql;
}

// The pass columns that schema `version` added to the one before.
std::string AddColumnsOf(int version) {
    // Returns an empty string when `version` added no pass columns.
    std::string sql;
    for (const PassColumn& c : kPassColumns) {
        if (c.since == version)
            sql += "ALTER TABLE passes ADD COLUMN " + ColumnDefinition(c) + ";\n";
    }
    return sql;
}

// Who ran the station, where each row stands with the central record (every row recorded so far
// waits for it), and the file's own identity.
std::string UpgradeTo2() {
    // Existing rows get uploaded = 0, so they all wait to be sent. The partial index covers only
    // the waiting rows that Waiting and WaitingCount look for. Upgrade fills the identity table
    // right after this runs.
    return AddColumnsOf(2) + R"(ALTER TABLE passes ADD COLUMN uploaded INTEGER NOT NULL DEFAULT 0;
CREATE INDEX passes_waiting ON passes (id) WHERE uploaded = 0;
CREATE TABLE identity (db_uuid TEXT NOT NULL);
)";
}

constexpr const char* kNotOurs = "not a kvqor pass record: ";

// A version 4 UUID from the system's random source.
Result<std::string> NewUuid() {
    // Reads 16 random bytes. It then sets the high nibble of byte 6 to 4 (the version) and the top
    // two bits of byte 8 to 10 (the variant). Finally it writes them as hex with dashes before
    // bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 form of 36 characters.
    std::array<unsigned char, 16> bytes{};
    std::FILE* random = std::fopen("/dev/urandom", "rb");
    if (random == nullptr)
        return Error::FromErrno(errno, "/dev/urandom");
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), random);
    std::fclose(random);
    if (got != bytes.size())
        return Error{"cannot read /dev/urandom", std::make_error_code(std::errc::io_error)};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::string Message(sqlite3* db) {
    // sqlite3_open_v2 leaves the handle null only when it cannot allocate one, so a null handle
    // means memory ran out.
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

// SQLite's message, and the system's reason when the file itself failed. Another program holding
// the file is told by its code, so a caller may wait and try again.
Error Failure(sqlite3* db) {
    // Busy and locked become device_or_resource_busy, which Open's retry loop waits on. File
    // errors carry the OS errno when SQLite kept one. Every other case has an empty code.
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
    // Finalizing a null statement is a no-op, so a statement whose prepare failed can still be
    // destroyed.
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// SQLite would make a journal beside a device ("/dev/null-journal") and read a FIFO without end.
Result<void> CheckRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is accepted. A missing file passes
    // because Open creates it; any other stat error is returned with its errno.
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
    // Reads both values in one statement, which is finalized as soon as this returns.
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
    for (const PassColumn& c : kPassColumns) {
        if (c.since <= version && std::find(names.begin(), names.end(), c.name) == names.end())
            return Error{std::string(kNotOurs) + "its passes table has no column " + std::string(c.name), {}};
    }
    return {};
}

}  // namespace

// Lists every column in kPassColumns order, each after `prefix`; the prefix "p." gives "p.<first>,
// p.<second>". Record's binding and RowAt depend on this same order.
std::string PassColumnList(std::string_view prefix) {
    std::string out;
    for (const PassColumn& c : kPassColumns) {
        if (!out.empty())
            out += ", ";
        out += prefix;
        out += c.name;
    }
    return out;
}

std::string PassInsertSql() {
    // One mark per column: three columns would give "?,?,?". id is not listed, so SQLite assigns
    // it, and uploaded takes its default 0.
    std::string marks = "?";
    for (std::size_t k = 1; k < kPassColumns.size(); ++k)
        marks += ",?";
    return "INSERT INTO passes (" + PassColumnList() + ") VALUES (" + marks + ")";
}

std::string IsoUtcMillis(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    // Rounds toward the earlier second for times before the epoch. For ms = -1, ms / 1000 is 0 and
    // ms % 1000 is -1, so seconds is -1 and the millisecond field is (-1 + 1000) % 1000 = 999, one
    // millisecond before the epoch.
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
    // Closing a null handle is a no-op; every statement here is finalized by Statement before this
    // runs.
    sqlite3_close(db_);
}

Result<void> PassDatabase::Exec(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs each statement of a semicolon-separated text in turn. Its own message
    // replaces Failure's, while Failure's code is kept for callers that test it.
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
    // The path is stored before any check, even if opening then fails.
    path_ = path;
    if (auto regular = CheckRegularFile(path); !regular)
        return regular;
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    // With READWRITE, SQLite falls back to read-only when the OS refuses writing, so that case has
    // to be caught here.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        return Error{"the file is read-only", std::make_error_code(std::errc::read_only_file_system)};
    }
    sqlite3_busy_timeout(db_, busyMs);
    // SQLite's busy wait does not cover every lock of setting a file up: switching to WAL, and a
    // schema being made by another program starting at the same moment, fail at once. Stations
    // started together by one script must all start, so the whole setup waits as long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
    // Each wait is 5 + (0..19) ms, so stations retrying together spread out.
    std::minstd_rand jitter(std::random_device{}());
    for (;;) {
        Result<void> set = SetUp();
        // Stops on success, on a failure that is not busy, or at the deadline; the last busy
        // failure is then returned.
        if (set || set.Failure().code != std::errc::device_or_resource_busy ||
            std::chrono::steady_clock::now() >= deadline)
            return set;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

Result<void> PassDatabase::SetUp() {
    // The statement that reads the file ends before any upgrade: a read still open would make
    // the upgrade's write lock fail at once when another program wrote meanwhile.
    Result<Contents> found = Inspect(db_);
    if (!found)
        return found.Failure();
    // A file whose user_version is above 3 is refused before anything is written.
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
    // Upgrade reads the version again under a write lock, because another program may have
    // upgraded the file since Inspect ran.
    if (found->version < kSchemaVersion)
        return Upgrade();
    return {};
}

Result<void> PassDatabase::Upgrade() {
    // Under a write lock, reading the version again inside it: two programs opening an old or a
    // new file at once upgrade it once.
    if (auto begun = Exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    // The steps run in order from the version found: version 0 runs all three, while version 2
    // runs only the step to 3. user_version is then set to 3. SQLite rolls schema changes back
    // with the transaction, so a failed step leaves the file as it was.
    auto upgraded = [this]() -> Result<void> {
        const Result<Contents> again = Inspect(db_);
        if (!again)
            return again.Failure();
        const int found = again->version;
        // Another program may have created tables since the first inspection, so the file is
        // checked again before anything is written.
        if (found == 0 && again->objects > 0)
            return Error{std::string(kNotOurs) + "it holds other tables", {}};
        // Another program finished the upgrade first, so only the table is checked.
        if (found == kSchemaVersion)
            return CheckPassesTable(db_, found);
        if (found < 1) {
            if (auto made = Exec(CreateVersion1().c_str()); !made)
                return made;
        }
        if (found < 2) {
            if (auto made = Exec(UpgradeTo2().c_str()); !made)
                return made;
            auto uuid = NewUuid();
            if (!uuid)
                return uuid.Failure();
            // The text holds only hex digits and dashes from NewUuid.
            const std::string insert = "INSERT INTO identity (db_uuid) VALUES ('" + *uuid + "')";
            if (auto made = Exec(insert.c_str()); !made)
                return made;
        }
        if (found < 3) {
            if (auto made = Exec(AddColumnsOf(3).c_str()); !made)
                return made;
        }
        return Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }();
    if (!upgraded) {
        (void)Exec("ROLLBACK");
        return upgraded;
    }
    return Exec("COMMIT");
}

// Opens read-only, so it neither switches to WAL nor upgrades. A file of an older schema is read
// as it stands, and a file without a passes table is refused by CheckPassesTable.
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
    return CheckPassesTable(db_, found->version);
}

Result<void> PassDatabase::Record(const PassRow& row) {
    // One mutex serializes every statement on this connection. The insert text is built once per
    // program.
    std::lock_guard guard(mutex_);
    static const std::string kInsert = PassInsertSql();
    Statement insert;
    if (sqlite3_prepare_v2(db_, kInsert.c_str(), -1, &insert.stmt, nullptr) != SQLITE_OK) {
        return Failure(db_);
    }
    int index = 1;
    for (const PassColumn& c : kPassColumns) {
        // Binds each field as text, in the column order of PassInsertSql. SQLITE_TRANSIENT makes
        // SQLite copy the value before the row goes out of scope.
        const std::string& value = row.*c.field;
        sqlite3_bind_text(insert.stmt, index++, value.c_str(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    // One statement in autocommit mode is one transaction.
    if (sqlite3_step(insert.stmt) != SQLITE_DONE)
        return Failure(db_);
    return {};
}

Result<std::int64_t> PassDatabase::Count() {
    std::lock_guard guard(mutex_);
    Statement count;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM passes", -1, &count.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(count.stmt) != SQLITE_ROW)
        return Failure(db_);
    return sqlite3_column_int64(count.stmt, 0);
}

namespace {

// The columns as a SELECT list for a file of schema `version`: those it lacks read as ''.
std::string SelectList(int version) {
    // Columns newer than `version` read as '', so a version 2 file yields full rows whose version
    // 3 columns are empty. The order matches RowAt.
    std::string out;
    for (const PassColumn& c : kPassColumns) {
        if (!out.empty())
            out += ", ";
        out += c.since <= version ? std::string(c.name) : "''";
    }
    return out;
}

// The row's columns from the statement's current row, from column `first` on.
PassRow RowAt(sqlite3_stmt* stmt, int first) {
    // A NULL column reads as ''. `first` skips leading columns; Waiting passes 1 because column 0
    // is the id.
    PassRow row;
    int column = first;
    for (const PassColumn& c : kPassColumns) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column++));
        row.*c.field = text != nullptr ? text : "";
    }
    return row;
}

}  // namespace

// Takes no lock itself; Query calls it while already holding the mutex.
Result<int> PassDatabase::ReadVersion() {
    Statement version;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(version.stmt) != SQLITE_ROW)
        return Failure(db_);
    return sqlite3_column_int(version.stmt, 0);
}

FilterSql WhereOf(const HistoryFilter& filter, char mark) {
    // The finished_at condition is always added, so `where` is never empty; YieldSql and
    // FailureSql rely on that. The values and the numbered marks share one order: a serial and a
    // result give "finished_at >= ?1 AND serial = ?2 AND result = ?3". finished_at is compared as
    // text, which follows time order for IsoUtcMillis's fixed-width form.
    FilterSql sql;
    auto add = [&](std::string_view column, std::string_view op, const std::string& value) {
        sql.values.push_back(value);
        if (!sql.where.empty())
            sql.where += " AND ";
        sql.where +=
            std::string(column) + " " + std::string(op) + " " + mark + std::to_string(sql.values.size());
    };
    add("finished_at", ">=", filter.since);
    if (filter.serial)
        add("serial", "=", *filter.serial);
    if (filter.result)
        add("result", "=", *filter.result);
    if (filter.station)
        add("station", "=", *filter.station);
    return sql;
}

std::string YieldSql(std::string_view table, const FilterSql& filter) {
    // The first 10 characters of an IsoUtcMillis time are its date. Each group of station, port
    // and date gets its pass count and its total, ordered by date, then station, then port.
    return "SELECT station, port, substr(finished_at, 1, 10) AS day, "
           "sum(CASE WHEN result = 'pass' THEN 1 ELSE 0 END), count(*) FROM " +
           std::string(table) + " WHERE " + filter.where + " GROUP BY 1, 2, 3 ORDER BY 3, 1, 2";
}

std::string FailureSql(std::string_view table, const FilterSql& filter) {
    // Counts failures per step and report, most frequent first, keeping at most kSummaryFailures
    // groups.
    return "SELECT step, report, count(*) FROM " + std::string(table) + " WHERE " + filter.where +
           " AND result = 'fail' GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2 LIMIT " +
           std::to_string(kSummaryFailures);
}

namespace {

// The statement `sql` with the filter's values bound.
Result<void> Prepare(sqlite3* db, Statement& statement, const std::string& sql, const FilterSql& filter) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.stmt, nullptr) != SQLITE_OK)
        return Failure(db);
    int index = 1;
    // Binds the values to positions 1 to n, matching the ?1 to ?n marks that WhereOf numbered.
    for (const std::string& value : filter.values) {
        if (sqlite3_bind_text(statement.stmt, index++, value.c_str(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            return Failure(db);
    }
    return {};
}

std::string TextAt(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text != nullptr ? text : "";
}

}  // namespace

Result<std::vector<PassRow>> PassDatabase::Query(const HistoryFilter& filter) {
    std::lock_guard guard(mutex_);
    // The schema is read on each query, because a read-only file may be older than this program.
    const Result<int> version = ReadVersion();
    if (!version)
        return version.Failure();
    const FilterSql where = WhereOf(filter, '?');
    const std::string sql =
        "SELECT " + SelectList(*version) + " FROM passes WHERE " + where.where + " ORDER BY id";
    std::vector<PassRow> rows;
    Statement select;
    if (auto prepared = Prepare(db_, select, sql, where); !prepared)
        return prepared.Failure();
    int step = 0;
    while ((step = sqlite3_step(select.stmt)) == SQLITE_ROW)
        rows.push_back(RowAt(select.stmt, 0));
    if (step != SQLITE_DONE)
        return Failure(db_);
    return rows;
}

Result<PassSummary> PassDatabase::Summary(const HistoryFilter& filter) {
    std::lock_guard guard(mutex_);
    const FilterSql where = WhereOf(filter, '?');
    PassSummary summary;
    // Runs the yield statement first, then the failure statement, binding the same filter values
    // to each.
    for (const bool yield : {true, false}) {
        const std::string sql = yield ? YieldSql("passes", where) : FailureSql("passes", where);
        Statement select;
        if (auto prepared = Prepare(db_, select, sql, where); !prepared)
            return prepared.Failure();
        int step = 0;
        while ((step = sqlite3_step(select.stmt)) == SQLITE_ROW) {
            if (yield) {
                summary.yield.push_back({TextAt(select.stmt, 0), TextAt(select.stmt, 1),
                                         TextAt(select.stmt, 2), sqlite3_column_int64(select.stmt, 3),
                                         sqlite3_column_int64(select.stmt, 4)});
            } else {
                summary.failures.push_back(
                    {TextAt(select.stmt, 0), TextAt(select.stmt, 1), sqlite3_column_int64(select.stmt, 2)});
            }
        }
        if (step != SQLITE_DONE)
            return Failure(db_);
    }
    return summary;
}

Result<std::string> PassDatabase::Identity() {
    std::lock_guard guard(mutex_);
    Statement select;
    if (sqlite3_prepare_v2(db_, "SELECT db_uuid FROM identity", -1, &select.stmt, nullptr) != SQLITE_OK)
        return Failure(db_);
    if (sqlite3_step(select.stmt) != SQLITE_ROW)
        return Error{"the pass record has no identity", {}};
    // Takes the first row of the identity table; a file whose identity table is empty is refused.
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0)));
}

Result<std::vector<NumberedRow>> PassDatabase::Waiting(std::size_t limit) {
    std::lock_guard guard(mutex_);
    const std::string sql =
        "SELECT id, " + PassColumnList() + " FROM passes WHERE uploaded = 0 ORDER BY id LIMIT ?1";
    Statement select;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &select.stmt, nullptr) != SQLITE_OK)
        return Failure(db_);
    sqlite3_bind_int64(select.stmt, 1, static_cast<sqlite3_int64>(limit));
    std::vector<NumberedRow> rows;
    int step = 0;
    while ((step = sqlite3_step(select.stmt)) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(select.stmt, 0), RowAt(select.stmt, 1)});
    if (step != SQLITE_DONE)
        return Failure(db_);
    return rows;
}

Result<std::int64_t> PassDatabase::WaitingCount() {
    std::lock_guard guard(mutex_);
    Statement count;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM passes WHERE uploaded = 0", -1, &count.stmt, nullptr) !=
            SQLITE_OK ||
        sqlite3_step(count.stmt) != SQLITE_ROW)
        return Failure(db_);
    return sqlite3_column_int64(count.stmt, 0);
}

Result<void> PassDatabase::Mark(const std::vector<std::int64_t>& ids, UploadState state) {
    std::lock_guard guard(mutex_);
    // Every id is updated in one write transaction, so either all of them are marked or none is.
    // An empty list commits nothing.
    if (auto begun = Exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    Statement update;
    if (sqlite3_prepare_v2(db_, "UPDATE passes SET uploaded = ?1 WHERE id = ?2", -1, &update.stmt, nullptr) !=
        SQLITE_OK) {
        Error error = Failure(db_);
        (void)Exec("ROLLBACK");
        return error;
    }
    for (std::int64_t id : ids) {
        sqlite3_bind_int(update.stmt, 1, static_cast<int>(state));
        sqlite3_bind_int64(update.stmt, 2, id);
        if (sqlite3_step(update.stmt) != SQLITE_DONE) {
            Error error = Failure(db_);
            (void)Exec("ROLLBACK");
            return error;
        }
        // Resetting lets the one prepared statement take the next id's values.
        sqlite3_reset(update.stmt);
    }
    // A COMMIT that fails still leaves the transaction open, so it is rolled back before
    // returning.
    if (auto committed = Exec("COMMIT"); !committed) {
        (void)Exec("ROLLBACK");
        return committed;
    }
    return {};
}

}  // namespace kvqor::production
