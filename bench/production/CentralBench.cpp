// SPDX-License-Identifier: GPL-3.0-or-later
// What the line's central record costs, against a throwaway PostgreSQL server on this machine:
// the time a pass waits for its record with the server up, stopped and frozen (goal: under 5 ms);
// the time from a pass to its row being visible on the server (goal: p99 under 1 s); the catch-up
// of 10,000 waiting rows (goal: over 5,000 rows a second); and kvqor-cli history --central
// --summary over 1,000,000 rows (goal: under 1 s).
// Prints its figures; it is not a test. Usage: kvqor-bench-central [FOLDER] (default: /tmp).

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "bench/production/BenchRows.h"
#include "production/CentralRecord.h"
#include "production/ProductionLine.h"
#include "tests/support/PgServer.h"

namespace {

namespace fs = std::filesystem;
using namespace kvqor::production;
using namespace std::chrono_literals;
using namespace kvqor::bench;
using kvqor::test::PgServer;

UploaderSettings Settings(const std::string& conninfo, const fs::path& db) {
    UploaderSettings s;
    s.conninfo = conninfo;
    s.dbPath = db.string();
    return s;
}

// The time ProductionLine::Record takes (the local commit and waking the uploader), per pass.
std::vector<double> RecordWaits(ProductionLine& line, int passes, int first) {
    std::vector<double> ms;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        if (!line.Record(BenchRow(first + i)))
            std::fprintf(stderr, "a pass was not recorded\n");
        ms.push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(5ms);  // a pass takes seconds; the uploader gets its turn
    }
    return ms;
}

int Run(int argc, char** argv) {
    const fs::path folder = fs::path(argc > 1 ? argv[1] : "/tmp") / "kvqor-bench-central";
    fs::remove_all(folder);
    fs::create_directories(folder);
    PgServer server;
    server.Query("CREATE DATABASE line");
    const std::string conninfo = server.ConnInfo("line");

    // 1. The time a pass waits for its record.
    {
        ProductionLine line;
        line.database = std::make_unique<PassDatabase>();
        if (!line.database->Open((folder / "waits.db").string()))
            return 1;
        line.uploader = std::make_unique<CentralUploader>(Settings(conninfo, folder / "waits.db"));
        if (!line.uploader->Start())
            return 1;
        Figure("central.record_wait.up.p99",
               PrintSpread("pass waits for its record, server up", RecordWaits(line, 200, 0)).p99, "ms",
               "< 5");
        server.Stop("immediate");
        Figure("central.record_wait.stopped.p99",
               PrintSpread("pass waits for its record, server stopped", RecordWaits(line, 200, 200)).p99,
               "ms", "< 5");
        server.Start();
        line.uploader->WaitUntilEmpty(30s);
        server.Freeze();
        Figure("central.record_wait.frozen.p99",
               PrintSpread("pass waits for its record, server frozen", RecordWaits(line, 200, 400)).p99, "ms",
               "< 5");
        server.Thaw();
        line.uploader->WaitUntilEmpty(30s);
        line.uploader->Stop();
    }

    // 2. From a pass to its row on the server, watched by another client.
    {
        ProductionLine line;
        line.database = std::make_unique<PassDatabase>();
        const fs::path db = folder / "visible.db";
        if (!line.database->Open(db.string()))
            return 1;
        line.uploader = std::make_unique<CentralUploader>(Settings(conninfo, db));
        if (!line.uploader->Start())
            return 1;
        const std::string uuid = *line.database->Identity();
        CentralConnection watcher;
        if (!watcher.Connect(conninfo))
            return 1;
        std::vector<double> ms;
        for (int i = 1; i <= 300; ++i) {
            const auto start = Clock::now();
            if (!line.Record(BenchRow(i)))
                return 1;
            for (;;) {
                auto seen = watcher.Exec("SELECT 1 FROM kvqor_passes WHERE db_uuid = $1 AND seq = $2",
                                         {uuid, std::to_string(i)});
                if (seen && seen->Count() == 1)
                    break;
                std::this_thread::sleep_for(200us);
            }
            ms.push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(10ms);
        }
        const Spread visible = PrintSpread("pass to its row visible on the server", ms);
        Figure("central.visible.p50", visible.median, "ms", "-");
        Figure("central.visible.p99", visible.p99, "ms", "< 1000");
        line.uploader->Stop();
    }

    // 3. Catch-up of 10,000 rows recorded while the server was away.
    {
        const fs::path db = folder / "catch-up.db";
        if (!FillPasses(db, 10000))
            return 1;
        CentralUploader uploader(Settings(conninfo, db));
        const auto start = Clock::now();
        const auto sent = uploader.SendAll();
        const double seconds = Ms(Clock::now() - start) / 1000.0;
        std::printf("%-46s %d rows in %.2f s: %.0f rows/s%s\n", "catch-up of waiting rows",
                    static_cast<int>(uploader.Sent()), seconds,
                    static_cast<double>(uploader.Sent()) / seconds, sent ? "" : " (failed)");
        if (sent)
            Figure("central.catch_up", static_cast<double>(uploader.Sent()) / seconds, "rows/s", "> 5000");
        else
            NoFigure("central.catch_up", "rows/s", "> 5000", "the catch-up failed");
    }

    // 4. history --central --summary over 1,000,000 rows of 8 stations.
    {
        server.Query(
            "INSERT INTO kvqor_passes (db_uuid, seq, " + PassColumnList() +
                ") SELECT md5((g % 8)::text)::uuid, g, '2026-03-01T08:00:00.000Z', "
                "to_char(timestamp '2026-03-01' + g * interval '2 seconds', "
                "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                "'line-' || (g % 8), '/dev/ttyUSB' || (g % 4), '', 'SM/03/0101', 'AT89C2051', 'auto', "
                "'f.hex', "
                "'15ada697', '8538H', g::text, CASE WHEN g % 50 = 0 THEN 'fail' ELSE 'pass' END, "
                "CASE WHEN g % 50 = 0 THEN 'verify' ELSE '' END, "
                "CASE WHEN g % 50 = 0 THEN 'Verify...Fail:E01' || (g % 7) ELSE '' END, '3.1.0', 'anna', '', "
                "'' "
                "FROM generate_series(1, 1000000) g",
            "line");
        server.Query("VACUUM ANALYZE kvqor_passes", "line");
        std::vector<double> ms;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            if (RunQuietly({KVQOR_CLI, "history", "--central", conninfo, "--summary"}) != 0)
                std::fprintf(stderr, "history failed\n");
            ms.push_back(Ms(Clock::now() - start));
        }
        Figure("central.summary_1m.median",
               PrintSpread("history --central --summary, 1,000,000 rows", ms).median, "ms", "< 1000");
    }
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An error of the test server is thrown: caught here, so that the server is stopped on the way.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvqor-bench-central: %s\n", e.what());
        return 1;
    }
}
