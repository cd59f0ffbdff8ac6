// SPDX-License-Identifier: GPL-3.0-or-later
// The pass record's file: every column kept as written, the filters of history, the schema
// version, and a writer that cannot get in.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "production/PassDatabase.h"
#include "tests/support/Ok.h"

#include "tests/support/TestFolder.h"

namespace kvqor::production {
namespace {

using kvqor::test::Ok;
using kvqor::test::Why;

namespace fs = std::filesystem;

// Each test's file lives in the folder that OwnTestFolder gives it. NotOurFile later expects this
// file to be the only entry in that folder.
fs::path DbPath() {
    return test::OwnTestFolder("kvqor-db") / "passes.db";
}

// Only started_at and the three given fields are set; every other column keeps the PassRow
// default.
PassRow Row(std::string finished, std::string serial, std::string result) {
    PassRow row;
    row.started_at = "2026-01-01T00:00:00.000Z";
    row.finished_at = std::move(finished);
    row.serial = std::move(serial);
    row.result = std::move(result);
    return row;
}

// A count of `rows`; a count that fails says why.
::testing::AssertionResult Holds(const Result<std::int64_t>& counted, std::int64_t rows) {
    if (!counted)
        return ::testing::AssertionFailure() << "not counted: " << counted.Failure().message;
    if (*counted != rows)
        return ::testing::AssertionFailure() << "counted " << *counted << ", not " << rows;
    return ::testing::AssertionSuccess();
}

// The file holds `rows` rows by Count().
::testing::AssertionResult Counts(PassDatabase& db, std::int64_t rows) {
    // Counts through the given connection, so rows written through another connection show up only
    // once they are committed.
    return Holds(db.Count(), rows);
}

// One statement's single value, through a connection of its own.
std::string Value(const fs::path& db, const char* sql) {
    // A separate connection is opened each time, so it sees only what is committed to the file. It
    // also runs statements that change the file, such as setting user_version or dropping a table.
    // Errors are not reported: the value stays empty if prepare fails or no row comes back.
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return value;
}

TEST(PassDatabase, NewFileGetsTheSchemaInWalMode) {
    const fs::path path = DbPath();
    PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(path.string())));
    // 3 is the user_version a newly opened file gets; 1 marks a file of the first schema.
    EXPECT_EQ(Value(path, "PRAGMA user_version"), "3");
    // The WAL journal mode is stored in the file itself, so a separate connection reports it.
    EXPECT_EQ(Value(path, "PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(Counts(db, 0));
    // A second program opening the same file keeps what is there.
    PassDatabase again;
    ASSERT_TRUE(Ok(again.Open(path.string())));
    ASSERT_TRUE(Ok(again.Record(Row("2026-01-01T00:00:01.000Z", "", "pass"))));
    EXPECT_TRUE(Counts(db, 1));
}

// The table as the first schema made it.
constexpr const char* kFirstSchema = R"(
CREATE TABLE passes (
    id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, finished_at TEXT NOT NULL, station TEXT NOT NULL,
    port TEXT NOT NULL, port_id TEXT NOT NULL, programmer TEXT NOT NULL, part TEXT NOT NULL,
    operation TEXT NOT NULL, file TEXT NOT NULL, file_sha256 TEXT NOT NULL, checksum TEXT NOT NULL,
    serial TEXT NOT NULL, result TEXT NOT NULL CHECK (result IN ('pass', 'fail', 'stop')),
    step TEXT NOT NULL, report TEXT NOT NULL, kvqor_version TEXT NOT NULL);
CREATE INDEX passes_serial ON passes (serial);
CREATE INDEX passes_finished_at ON passes (finished_at);
)";

// A file of the first schema holding `rows` (INSERT statements); `before` runs first.
void WriteVersion1File(const fs::path& path, const std::string& rows, const std::string& before = {}) {
    // Everything is run in a single sqlite3_exec call, in this order: `before`, the schema, the
    // rows, then user_version 1. A failed ASSERT returns early from this void helper.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    const std::string sql = before + kFirstSchema + rows + "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);
}

// A file as the first schema wrote it, with one pass in it.
void MakeFirstSchemaFile(const fs::path& path) {
    // The values follow the column order of kFirstSchema, 17 columns in all.
    WriteVersion1File(path, R"(
INSERT INTO passes VALUES (1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:05.000Z', 'line1', 'ttyUSB0', '',
    'SM/03/0101', 'AT89C51', 'auto', 'old.hex', 'abc', '1234H', '7', 'pass', '', '', '3.0.0');
)");
}

TEST(PassDatabase, FileOfTheFirstSchemaIsReadAndBroughtUpToDateKeepingItsRows) {
    const fs::path path = DbPath();
    MakeFirstSchemaFile(path);
    {
        // history reads an old file as it is, its rows without a job.
        PassDatabase reader;
        // OpenForReading leaves the file at user_version 1, and the job column, which the first
        // schema lacks, reads as empty.
        ASSERT_TRUE(Ok(reader.OpenForReading(path.string())));
        const auto rows = reader.Query({});
        ASSERT_TRUE(Ok(rows));
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].file, "old.hex");
        EXPECT_EQ((*rows)[0].job, "");
        EXPECT_EQ(Value(path, "PRAGMA user_version"), "1");
    }
    PassDatabase db;
    // Open, unlike OpenForReading, upgrades the file to the current schema.
    ASSERT_TRUE(Ok(db.Open(path.string())));
    EXPECT_EQ(Value(path, "PRAGMA user_version"), "3");
    PassRow row = Row("2026-01-02T00:00:00.000Z", "8", "pass");
    row.job = "line1.kvqor";
    row.job_sha256 = "e3b0";
    ASSERT_TRUE(Ok(db.Record(row)));
    // A second program opening it finds it up to date.
    PassDatabase again;
    ASSERT_TRUE(Ok(again.Open(path.string())));
    // Rows come back in the order they were recorded: the old row first, still without a job, then
    // the new row with its job and hash.
    const auto rows = again.Query({});
    ASSERT_TRUE(Ok(rows));
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].serial, "7");
    EXPECT_EQ((*rows)[0].kvqor_version, "3.0.0");
    EXPECT_EQ((*rows)[0].job, "");
    EXPECT_EQ((*rows)[1].job, "line1.kvqor");
    EXPECT_EQ((*rows)[1].job_sha256, "e3b0");
}

TEST(PassDatabase, FileOfANewerSchemaIsRefused) {
    const fs::path path = DbPath();
    {
        PassDatabase db;
        ASSERT_TRUE(Ok(db.Open(path.string())));
    }
    // user_version 7 is above the 3 that this code writes.
    Value(path, "PRAGMA user_version = 7");
    PassDatabase db;
    EXPECT_NE(Why(db.Open(path.string())).find("newer"), std::string::npos);
}

// The passes table is dropped through another connection while `db` is still open.
TEST(PassDatabase, ACountThatFailsSaysWhy) {
    const fs::path path = DbPath();
    PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(path.string())));
    Value(path, "DROP TABLE passes");  // another program spoiled the file
    // Both calls run while the braced list is built, and each must fail with a message that names
    // the table.
    for (const Result<std::int64_t>& counted : {db.Count(), db.WaitingCount()}) {
        ASSERT_FALSE(counted);
        EXPECT_NE(counted.Failure().message.find("passes"), std::string::npos) << counted.Failure().message;
    }
}

// The result must be pass, fail or stop. Recording "maybe" fails, and the count shows no row was
// left behind.
TEST(PassDatabase, ResultOutsideTheThreeIsRefused) {
    PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(DbPath().string())));
    EXPECT_FALSE(db.Record(Row("2026-01-01T00:00:01.000Z", "", "maybe")));
    EXPECT_TRUE(Counts(db, 0));
}

TEST(PassDatabase, HistoryFiltersBySinceSerialAndResult) {
    const fs::path path = DbPath();
    PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(path.string())));
    // This row shares serial 11 with the second row and differs only in its station.
    PassRow other = Row("2026-03-02T08:00:00.000Z", "11", "pass");
    other.station = "line-2";
    for (const PassRow& row :
         {Row("2026-03-01T08:00:00.000Z", "10", "pass"), Row("2026-03-01T09:00:00.000Z", "11", "fail"), other,
          Row("2026-03-02T09:00:00.000Z", "", "stop")})
        ASSERT_TRUE(Ok(db.Record(row)));

    struct Case {
        HistoryFilter filter;
        std::vector<std::string> finished;
    };
    // The filter fields are, in order: since, serial, result, station. A bound holding only a day
    // keeps rows finished on or after that day. A bound of 08:30 drops the row finished at 08:00
    // and keeps the one at 09:00. Serial 11 alone matches two rows, and adding result pass narrows
    // them to one, so the filters combine.
    const Case cases[] = {
        {{},
         {"2026-03-01T08:00:00.000Z", "2026-03-01T09:00:00.000Z", "2026-03-02T08:00:00.000Z",
          "2026-03-02T09:00:00.000Z"}},
        {{"2026-03-02", {}, {}, {}}, {"2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z"}},
        {{"2026-03-01T08:30", {}, {}, {}},
         {"2026-03-01T09:00:00.000Z", "2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z"}},
        {{"", "11", {}, {}}, {"2026-03-01T09:00:00.000Z", "2026-03-02T08:00:00.000Z"}},
        {{"", "11", "pass", {}}, {"2026-03-02T08:00:00.000Z"}},
        {{"", {}, "stop", {}}, {"2026-03-02T09:00:00.000Z"}},
        {{"", {}, {}, "line-2"}, {"2026-03-02T08:00:00.000Z"}},
    };
    // The queries go through a separate reader opened only for reading.
    PassDatabase reader;
    ASSERT_TRUE(Ok(reader.OpenForReading(path.string())));
    for (const Case& c : cases) {
        const auto rows = reader.Query(c.filter);
        ASSERT_TRUE(Ok(rows));
        std::vector<std::string> finished;
        for (const PassRow& r : *rows)
            finished.push_back(r.finished_at);
        EXPECT_EQ(finished, c.finished) << "since '" << c.filter.since << "'";
    }
}

TEST(PassDatabase, WriterLockedOutLongerThanItWaitsGetsAnError) {
    const fs::path path = DbPath();
    PassDatabase db;
    // The 20 passed to Open sets how long this writer waits on a lock before it gives up.
    ASSERT_TRUE(Ok(db.Open(path.string(), 20)));
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string why = Why(db.Record(Row("2026-01-01T00:00:01.000Z", "", "pass")));
    EXPECT_NE(why.find("locked"), std::string::npos) << why;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the lock is released, the same connection records again, so a timed-out write leaves it
    // usable.
    EXPECT_TRUE(Ok(db.Record(Row("2026-01-01T00:00:01.000Z", "", "pass"))));
}

// Stations started together by one script all open the same new file at the same moment.
TEST(PassDatabase, SeveralProcessesStartingOnANewFileAllOpenIt) {
    constexpr int kProcesses = 4;
    // Ten rounds, each on a new file, repeat the race between the processes.
    for (int round = 0; round < 10; ++round) {
        const fs::path path = DbPath();
        int start[2];
        // The pipe works as a start gate for the children.
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                char go;
                // read blocks until every write end is closed, then returns EOF to all the
                // children together.
                [[maybe_unused]] const ssize_t n = ::read(start[0], &go, 1);  // all at once, at EOF
                PassDatabase db;
                ::_exit(db.Open(path.string()) && db.Record(Row("2026-01-01T00:00:01.000Z", "", "pass")) ? 0
                                                                                                         : 1);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        int opened = 0;
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            // A child counts only if it exited normally with status 0.
            opened += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        }
        ASSERT_EQ(opened, kProcesses) << "round " << round;
        // Each child recorded exactly one row, so the count must equal the number of processes.
        EXPECT_EQ(Value(path, "SELECT count(*) FROM passes"), std::to_string(kProcesses));
        EXPECT_EQ(Value(path, "PRAGMA journal_mode"), "wal");
    }
}

// Files that are not a pass record of ours: refused on opening, and left exactly as they were.
struct ForeignFile {
    const char* name;
    const char* sql;  // what makes the file; empty for a text file
    const char* says;
};

class NotOurFile : public ::testing::TestWithParam<ForeignFile> {};

TEST_P(NotOurFile, IsRefusedAndNeverWritten) {
    const fs::path path = DbPath();
    // An empty `sql` stands for a plain text file with a single CSV-like line.
    if (std::string(GetParam().sql).empty()) {
        std::ofstream(path) << "time,port\n";
    } else {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, GetParam().sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    // The file's bytes are kept so they can be compared after the refused Open.
    std::ifstream in(path, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    {
        PassDatabase db;
        const std::string why = Why(db.Open(path.string()));
        EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
    }
    std::ifstream again(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()) ==
                before);
    // Exactly one entry in the folder means Open created no WAL, shared-memory or journal file
    // beside the refused file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// The cases are a version set without a table, a passes table without started_at, a database
// holding only other tables, and a text file. The text file gets SQLite's own "file is not a
// database" message.
INSTANTIATE_TEST_SUITE_P(
    PassDatabase, NotOurFile,
    ::testing::Values(ForeignFile{"SchemaVersionWithoutTheTable", "PRAGMA user_version = 1",
                                  "not a kvqor pass record: it has no passes table"},
                      ForeignFile{"ForeignPassesTable",
                                  "CREATE TABLE passes (id INTEGER, who TEXT); PRAGMA user_version = 1",
                                  "not a kvqor pass record: its passes table has no column started_at"},
                      ForeignFile{"AnotherProgramsDatabase", "CREATE TABLE parts (name TEXT)",
                                  "not a kvqor pass record: it holds other tables"},
                      ForeignFile{"TextFile", "", "file is not a database"}),
    [](const auto& param) { return std::string(param.param.name); });

// /dev/null exists but is not a regular file. Open and OpenForReading both refuse it with this
// exact message.
TEST(PassDatabase, WhatIsNotARegularFileIsRefused) {
    PassDatabase db;
    EXPECT_EQ(Why(db.Open("/dev/null")), "not a regular file");
    PassDatabase reader;
    EXPECT_EQ(Why(reader.OpenForReading("/dev/null")), "not a regular file");
}

TEST(PassDatabase, MissingFileCannotBeRead) {
    PassDatabase reader;
    // Opening a file that does not exist for reading fails with a non-empty reason.
    EXPECT_FALSE(Why(reader.OpenForReading((DbPath().parent_path() / "none.db").string())).empty());
}

// A file as kvqor 3.1 wrote it, with three rows.
void WriteThreeRowFile(const fs::path& path) {
    // The WAL mode is set before the schema is created. Rows 2 and 3 share serial 101, and row 2
    // failed at verify with a report.
    WriteVersion1File(path, R"(
INSERT INTO passes VALUES (1, 's', '2026-01-01T00:00:01.000Z', 'bench-1', 'COM1', '', 'SM/03/0101', 'AT89C51',
    'auto', 'a.hex', 'ab', '1234H', '100', 'pass', '', '', '3.1.0');
INSERT INTO passes VALUES (2, 's', '2026-01-01T00:00:02.000Z', 'bench-1', 'COM1', '', 'SM/03/0101', 'AT89C51',
    'auto', 'a.hex', 'ab', '1234H', '101', 'fail', 'verify', 'Verify...Fail', '3.1.0');
INSERT INTO passes VALUES (3, 's', '2026-01-01T00:00:03.000Z', 'bench-1', 'COM1', '', 'SM/03/0101', 'AT89C51',
    'auto', 'a.hex', 'ab', '1234H', '101', 'pass', '', '', '3.1.0');
)",
                      "PRAGMA journal_mode = WAL;");
}

TEST(PassDatabase, Version1FileIsUpgradedWithoutLosingARow) {
    const fs::path path = DbPath();
    WriteThreeRowFile(path);
    // Two programs opening the old file at once upgrade it once.
    PassDatabase first;
    PassDatabase second;
    Result<void> secondOpened;
    // The second Open runs on another thread at the same time as the first one on the main thread.
    std::thread other([&] { secondOpened = second.Open(path.string()); });
    ASSERT_TRUE(Ok(first.Open(path.string())));
    other.join();
    ASSERT_TRUE(Ok(secondOpened));
    EXPECT_EQ(Value(path, "PRAGMA user_version"), "3");
    // Exactly one identity row exists even though two openers raced to upgrade the file.
    EXPECT_EQ(Value(path, "SELECT count(*) FROM identity"), "1");
    EXPECT_EQ(Value(path, "PRAGMA integrity_check"), "ok");

    auto rows = first.Query({});
    ASSERT_TRUE(Ok(rows));
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[1].serial, "101");
    EXPECT_EQ((*rows)[1].report, "Verify...Fail");
    EXPECT_EQ((*rows)[1].station, "bench-1");
    // operator_name did not exist in the first schema, so upgraded rows read it as empty.
    EXPECT_EQ((*rows)[1].operator_name, "");
    // Every old row waits for the central record, in the order it was recorded.
    auto waiting = first.Waiting(10);
    ASSERT_TRUE(Ok(waiting));
    ASSERT_EQ(waiting->size(), 3u);
    EXPECT_EQ((*waiting)[2].id, 3);
    EXPECT_EQ((*waiting)[2].row, (*rows)[2]);

    const auto identity = first.Identity();
    ASSERT_TRUE(Ok(identity));
    EXPECT_EQ(*identity, *second.Identity());
    // The identity must match the pattern of a random version-4 UUID: 4 as the version digit and
    // 8, 9, a or b as the variant digit.
    EXPECT_TRUE(std::regex_match(
        *identity, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *identity;
    // A new file is another database, whatever its name.
    PassDatabase fresh;
    // A newly created file gets an identity of its own.
    ASSERT_TRUE(Ok(fresh.Open((path.parent_path() / "fresh.db").string())));
    EXPECT_NE(*fresh.Identity(), *identity);
}

TEST(PassDatabase, Version1FileIsReadWithoutUpgrading) {
    const fs::path path = DbPath();
    WriteThreeRowFile(path);
    PassDatabase reader;
    ASSERT_TRUE(Ok(reader.OpenForReading(path.string())));
    auto rows = reader.Query({});
    ASSERT_TRUE(Ok(rows));
    EXPECT_EQ(rows->size(), 3u);
    EXPECT_EQ(Value(path, "PRAGMA user_version"), "1");
}

TEST(PassDatabase, MarkedRowsNoLongerWait) {
    PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(DbPath().string())));
    for (int i = 0; i < 5; ++i) {
        // The five rows get ids 1 to 5, serials 0 to 4, and finished times one second apart.
        PassRow row = Row("2026-01-01T00:00:0" + std::to_string(i) + ".000Z", std::to_string(i), "pass");
        row.operator_name = "anna";
        ASSERT_TRUE(Ok(db.Record(row)));
    }
    EXPECT_TRUE(Holds(db.WaitingCount(), 5));
    // After ids 1 and 2 are marked Uploaded and id 4 Conflict, only ids 3 and 5 still wait.
    // Waiting(1) returns just the lowest of them, 3.
    ASSERT_TRUE(Ok(db.Mark({1, 2}, UploadState::Uploaded)));
    ASSERT_TRUE(Ok(db.Mark({4}, UploadState::Conflict)));
    auto waiting = db.Waiting(1);
    ASSERT_TRUE(Ok(waiting));
    ASSERT_EQ(waiting->size(), 1u);
    EXPECT_EQ(waiting->front().id, 3);
    EXPECT_EQ(waiting->front().row.operator_name, "anna");
    EXPECT_TRUE(Holds(db.WaitingCount(), 2));
    // Marking deletes nothing: all five rows are still counted.
    EXPECT_TRUE(Counts(db, 5));
}

TEST(IsoUtcMillis, WritesUtcWithMilliseconds) {
    using namespace std::chrono;
    // Milliseconds are kept: 123 ms past the second prints as .123.
    const system_clock::time_point at{milliseconds(1'700'000'000'123)};
    EXPECT_EQ(IsoUtcMillis(at), "2023-11-14T22:13:20.123Z");
    // 5 ms after the epoch prints as .005, so milliseconds are zero-padded to three digits.
    EXPECT_EQ(IsoUtcMillis(system_clock::time_point{milliseconds(5)}), "1970-01-01T00:00:00.005Z");
}

}  // namespace
}  // namespace kvqor::production
