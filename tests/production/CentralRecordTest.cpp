// SPDX-License-Identifier: GPL-3.0-or-later
// The central record against a real PostgreSQL server: tables made once by racing stations, a
// newer schema refused, uploads that never double or overwrite a row, a station role that may
// only insert, and an uploader that outlives a stopped and a hung server.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "production/CentralRecord.h"
#include "production/CentralUploader.h"
#include "tests/support/Ok.h"
#include "tests/support/PgServer.h"

#include "tests/support/TestFolder.h"

namespace kvqor::production {
namespace {

using namespace std::chrono_literals;
using kvqor::test::Ok;
using kvqor::test::PgServer;
using kvqor::test::Why;
namespace fs = std::filesystem;

// What the guide gives a station: insert passes, nothing else (the schema version and the keys
// of rows, which the insert's conflict check needs, are all it reads).
constexpr const char* kStationGrants = R"(
GRANT SELECT ON kvqor_schema TO kvqor_station;
GRANT INSERT ON kvqor_passes TO kvqor_station;
GRANT SELECT (db_uuid, seq) ON kvqor_passes TO kvqor_station;
GRANT EXECUTE ON FUNCTION kvqor_pass_digests(uuid, bigint[]) TO kvqor_station;
)";

class CentralRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PgServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A database of its own for each test, and a fresh local file.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dbname_ = "t_" + std::string(info->name());
        for (char& c : dbname_)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        server_->Query("CREATE DATABASE " + dbname_);
        folder_ = test::OwnTestFolder("kvqor-central");
        ASSERT_TRUE(Ok(local_.Open(LocalPath())));
    }

    std::string ConnInfo() const { return server_->ConnInfo(dbname_); }
    std::string LocalPath() const { return (folder_ / "passes.db").string(); }
    std::string Value(const std::string& sql) const { return server_->Value(sql, dbname_); }
    // The rows waiting in the local file; -1, failing the test, when they cannot be counted.
    std::int64_t LocalWaiting() {
        const Result<std::int64_t> waiting = local_.WaitingCount();
        EXPECT_TRUE(Ok(waiting));
        return waiting ? *waiting : -1;
    }

    void RecordRows(int count, const std::string& report = {}) {
        for (int i = 0; i < count; ++i) {
            PassRow row;
            row.started_at = "2026-03-01T08:00:00.000Z";
            row.finished_at = "2026-03-01T08:00:0" + std::to_string(i % 10) + ".000Z";
            row.station = "bench-1";
            row.operator_name = "anna";
            row.port = "COM1";
            row.serial = std::to_string(100 + i);
            row.result = report.empty() ? "pass" : "fail";
            row.report = report;
            ASSERT_TRUE(Ok(local_.Record(row)));
        }
    }

    UploaderSettings Settings() const {
        UploaderSettings s;
        s.conninfo = ConnInfo();
        s.dbPath = LocalPath();
        s.batch = 4;
        s.backoffBase = 10ms;
        s.backoffCap = 100ms;
        s.connectTimeout = 300ms;
        s.queryTimeout = 300ms;
        return s;
    }

    // Forgets locally that rows were sent, as when the server's answer to a commit was lost.
    void ForgetUploads() {
        sqlite3* handle = nullptr;
        sqlite3_open(LocalPath().c_str(), &handle);
        sqlite3_exec(handle, "UPDATE passes SET uploaded = 0", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
    }

    static PgServer* server_;
    std::string dbname_;
    fs::path folder_;
    PassDatabase local_;
};

PgServer* CentralRecordTest::server_ = nullptr;

TEST_F(CentralRecordTest, RacingStationsCreateTheTablesOnce) {
    std::vector<Result<void>> results(4, Result<void>());
    std::vector<std::thread> stations;
    for (std::size_t i = 0; i < results.size(); ++i) {
        stations.emplace_back([&, i] {
            CentralConnection connection;
            if (auto connected = connection.Connect(ConnInfo()); !connected)
                results[i] = connected;
            else
                results[i] = PrepareCentral(connection);
        });
    }
    for (std::thread& t : stations)
        t.join();
    for (const auto& r : results)
        EXPECT_TRUE(Ok(r));
    EXPECT_EQ(Value("SELECT count(*) || ':' || max(version) FROM kvqor_schema"), "1:1");
}

TEST_F(CentralRecordTest, NewerServerSchemaIsRefused) {
    CentralConnection connection;
    ASSERT_TRUE(Ok(connection.Connect(ConnInfo())));
    ASSERT_TRUE(Ok(PrepareCentral(connection)));
    server_->Query("UPDATE kvqor_schema SET version = 7", dbname_);
    const std::string why = Why(PrepareCentral(connection));
    EXPECT_NE(why.find("newer kvqor (schema version 7"), std::string::npos) << why;
    RecordRows(1);
    CentralUploader uploader(Settings());
    EXPECT_FALSE(uploader.SendAll());
    EXPECT_EQ(LocalWaiting(), 1);
}

TEST_F(CentralRecordTest, EveryRowArrivesOnceWithItsStationAndIdentity) {
    RecordRows(10, "Verify...Fail:E013 \"0\xff\" \\ \x01");  // a report as odd as a programmer's
    CentralUploader uploader(Settings());
    ASSERT_TRUE(Ok(uploader.SendAll()));
    EXPECT_EQ(uploader.Sent(), 10);
    EXPECT_EQ(uploader.Waiting(), 0);
    EXPECT_EQ(Value("SELECT count(*) FROM kvqor_passes"), "10");
    EXPECT_EQ(Value("SELECT string_agg(DISTINCT station || '/' || operator || '/' || db_uuid, ' ') FROM "
                    "kvqor_passes"),
              "bench-1/anna/" + *local_.Identity());
    EXPECT_EQ(Value("SELECT string_agg(seq::text, ',' ORDER BY seq) FROM kvqor_passes"),
              "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(Value("SELECT report FROM kvqor_passes WHERE seq = 3"),
              "Verify...Fail:E013 \"0\u00ff\" \\ \x01");

    // The server committed but the station never heard: sending again doubles nothing.
    ForgetUploads();
    CentralUploader again(Settings());
    ASSERT_TRUE(Ok(again.SendAll()));
    EXPECT_TRUE(again.TakeConflicts().empty());
    EXPECT_EQ(again.Waiting(), 0);
    EXPECT_EQ(Value("SELECT count(*) FROM kvqor_passes"), "10");
}

TEST_F(CentralRecordTest, SameKeyWithOtherContentIsReportedNeverOverwritten) {
    RecordRows(3);
    CentralUploader uploader(Settings());
    ASSERT_TRUE(Ok(uploader.SendAll()));
    server_->Query("UPDATE kvqor_passes SET result = 'fail' WHERE seq = 2", dbname_);
    ForgetUploads();
    CentralUploader again(Settings());
    ASSERT_TRUE(Ok(again.SendAll()));
    const auto conflicts = again.TakeConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_NE(conflicts[0].find("row 2 of"), std::string::npos) << conflicts[0];
    EXPECT_EQ(Value("SELECT result FROM kvqor_passes WHERE seq = 2"), "fail");
    EXPECT_EQ(LocalWaiting(), 0);  // reported once, not retried for ever
}

TEST_F(CentralRecordTest, StationRoleMayInsertAndNothingElse) {
    {
        CentralConnection admin;
        ASSERT_TRUE(Ok(admin.Connect(ConnInfo())));
        ASSERT_TRUE(Ok(PrepareCentral(admin)));
    }
    server_->Query(
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kvqor_station') THEN "
        "CREATE ROLE kvqor_station NOLOGIN; CREATE ROLE station1 LOGIN IN ROLE kvqor_station; "
        "END IF; END $$",
        dbname_);
    server_->Query(kStationGrants, dbname_);

    RecordRows(5);
    UploaderSettings settings = Settings();
    settings.conninfo += " user=station1";
    CentralUploader uploader(settings);
    ASSERT_TRUE(Ok(uploader.SendAll()));
    ForgetUploads();  // the check of rows already there works with the station's rights too
    CentralUploader again(settings);
    ASSERT_TRUE(Ok(again.SendAll()));
    EXPECT_EQ(Value("SELECT count(*) FROM kvqor_passes"), "5");

    CentralConnection station;
    ASSERT_TRUE(Ok(station.Connect(settings.conninfo)));
    for (const char* forbidden : {"SELECT report FROM kvqor_passes", "DELETE FROM kvqor_passes",
                                  "UPDATE kvqor_passes SET result = 'pass'", "DROP TABLE kvqor_passes",
                                  "CREATE TABLE other (x int)"}) {
        const std::string why = Why(station.Exec(forbidden));
        EXPECT_TRUE(why.find("permission denied") != std::string::npos ||
                    why.find("must be owner") != std::string::npos)
            << forbidden << ": " << why;
    }
}

TEST_F(CentralRecordTest, UploaderOutlivesAStoppedAndAHungServer) {
    UploaderSettings settings = Settings();
    CentralUploader uploader(settings);
    ASSERT_TRUE(Ok(uploader.Start()));
    RecordRows(3);
    uploader.Wake();
    ASSERT_TRUE(uploader.WaitUntilEmpty(20s)) << uploader.LastError();

    server_->Stop("immediate");
    RecordRows(3);
    uploader.Wake();
    EXPECT_FALSE(uploader.WaitUntilEmpty(200ms));
    server_->Start();
    ASSERT_TRUE(uploader.WaitUntilEmpty(20s)) << uploader.LastError();

    server_->Freeze();
    RecordRows(3);
    uploader.Wake();
    EXPECT_FALSE(uploader.WaitUntilEmpty(200ms));
    EXPECT_EQ(LocalWaiting(), 3);
    server_->Thaw();
    ASSERT_TRUE(uploader.WaitUntilEmpty(20s)) << uploader.LastError();
    EXPECT_EQ(LocalWaiting(), 0);
    EXPECT_EQ(Value("SELECT count(*) || '/' || count(DISTINCT seq) FROM kvqor_passes"), "9/9");

    // Closing while the server hangs ends at once: the query under way is cut short.
    server_->Freeze();
    RecordRows(1);
    uploader.Wake();
    uploader.Stop();
    server_->Thaw();
}

}  // namespace
}  // namespace kvqor::production
