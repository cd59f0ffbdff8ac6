// SPDX-License-Identifier: GPL-3.0-or-later
// The real kvqor-cli with the line's central record on a real PostgreSQL server: a production run
// that goes on while the server is stopped, restarted and frozen, after which sync leaves every
// pass on the server exactly once; sync's statuses; and history of the whole line.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "production/PassDatabase.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ProgramProcess.h"
#include "tests/support/Ok.h"
#include "tests/support/PgServer.h"

namespace kvqor::cli {
namespace {

namespace fs = std::filesystem;
using namespace test;
using kvqor::test::Ok;
using kvqor::test::PgServer;

// Counts the occurrences of a text in the program's output by restarting the search one character
// past each match, so overlapping matches are counted too. The first test runs a repeated
// auto-program job against the simulator while its output callback stops, restarts and freezes the
// PostgreSQL server at fixed pass counts. After that run it checks the local file and the server's
// table. The second test writes two station files directly with FillStation, syncs them while the
// server is down and then while it is up, and reads history and summaries back from both the
// server and a local file.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CentralProgram, RepeatRunGoesOnThroughAStoppedARestartedAndAFrozenServer) {
    PgServer server;
    const fs::path db = TestFolder() / "passes.db";
    SimProcess sim({"--unpaced", "--erase-ms", "5", "--block-ms", "1"});
    constexpr std::size_t kPasses = 12;
    int phase = 0;
    // Standard input holds eleven newlines while twelve passes are expected, so the first pass
    // starts on its own and each newline accounts for one more.
    const ProgramRun run = RunProgram(
        {"-p", sim.Port(), "-d", "AT89C2051", "--db", db.string(), "--central", server.ConnInfo(),
         "--central-wait", "1", "--station", "bench-7", "--operator", "anna", "--repeat", "auto", kExample},
        std::string(kPasses - 1, '\n'),
        [&](pid_t, const std::string& output) {
            // The callback sees all the output so far, so the count is cumulative. The phase
            // counter makes each step fire only once, however often the callback runs past its
            // threshold.
            const std::size_t passes = Occurrences(output, "Success : ");
            if (phase == 0 && passes >= 2) {
                // The server goes down after the second success and stays down until the fifth, so
                // at least the passes in between cannot reach it while they are recorded.
                server.Stop("immediate");
                ++phase;
            } else if (phase == 1 && passes >= 5) {
                server.Start();
                ++phase;
            } else if (phase == 2 && passes >= 8) {
                server.Freeze();  // and so to the end of the run
                ++phase;
            }
        },
        std::chrono::seconds(120));
    // The thaw must come before the sync and the Value query below, which both need a server that
    // answers.
    server.Thaw();
    // Anything less than 3 means the run ended before all three disturbances happened, so the
    // remaining checks would prove nothing.
    ASSERT_EQ(phase, 3) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Occurrences(run.out, "Auto Program..Pass"), kPasses) << run.out;
    EXPECT_NE(run.out.find("Central record : "), std::string::npos) << run.out;

    // Sync sends whatever the run could not deliver. ", 0 waiting" means nothing is left in the
    // local file to send.
    const ProgramRun sync = RunProgram({"sync", "--db", db.string(), "--central", server.ConnInfo()});
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_NE(sync.out.find(", 0 waiting"), std::string::npos) << sync.out;

    // Twelve local rows show that the outages added no duplicate and lost no pass locally.
    production::PassDatabase local;
    ASSERT_TRUE(Ok(local.OpenForReading(db.string())));
    const Result<std::int64_t> counted = local.Count();
    ASSERT_TRUE(Ok(counted));
    ASSERT_EQ(*counted, static_cast<std::int64_t>(kPasses));
    // The query packs its results into one string. "12/12/1/12" means twelve rows, no sequence
    // number repeated, and numbers 1 through 12 with none missing, so each pass arrived exactly
    // once. The last part means every row has the same station, operator and result.
    EXPECT_EQ(
        server.Value(
            "SELECT count(*) || '/' || count(DISTINCT seq) || '/' || min(seq) || '/' || max(seq) || '/' "
            "|| string_agg(DISTINCT station || ':' || operator || ':' || result, ',') FROM kvqor_passes"),
        "12/12/1/12/bench-7:anna:pass");
}

// Two stations' files, filled directly: what the line's history and summary are made of.
void FillStation(const fs::path& path, const std::string& station, int passes, int failures) {
    production::PassDatabase db;
    ASSERT_TRUE(Ok(db.Open(path.string())));
    // Rows alternate between two days by i % 2, and the first `passes` rows pass. For 6 passes and
    // 2 failures, day 01 gets i = 0, 2, 4 (pass) and 6 (fail), which is 3 of 4.
    for (int i = 0; i < passes + failures; ++i) {
        production::PassRow row;
        row.started_at = "2026-03-0" + std::to_string(1 + i % 2) + "T08:00:00.000Z";
        row.finished_at = "2026-03-0" + std::to_string(1 + i % 2) + "T08:00:05.000Z";
        row.station = station;
        row.port = "COM1";
        row.operation = "auto";
        row.result = i < passes ? "pass" : "fail";
        // Passing rows leave step and report empty, so only failures add to the summary's failure
        // list.
        row.step = i < passes ? "" : "verify";
        row.report = i < passes ? "" : "Verify...Fail:E013";
        ASSERT_TRUE(Ok(db.Record(row)));
    }
}

TEST(CentralProgram, SyncAndHistoryOfTheWholeLine) {
    PgServer server;
    const fs::path folder = TestFolder();
    FillStation(folder / "a.db", "bench-a", 6, 2);
    FillStation(folder / "b.db", "bench-b", 3, 1);
    const std::string secret = "S3cret-pw";
    // The password is put into the connection string only so that each run below can be checked
    // for never echoing it.
    const std::string central = server.ConnInfo() + " password=" + secret;

    server.Stop("immediate");
    ProgramRun run = RunProgram({"sync", "--db", (folder / "a.db").string(), "--central", central});
    // With the server stopped, sync exits with status 3 and keeps all 8 rows of a.db (6 passes
    // plus 2 failures) waiting.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("Central record : 0 sent, 8 waiting"), std::string::npos) << run.out;
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;
    run = RunProgram({"history", "--central", central});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;

    server.Start();
    // Each station's file is synced separately into the one central table.
    for (const char* file : {"a.db", "b.db"}) {
        run = RunProgram({"sync", "--db", (folder / file).string(), "--central", central, "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["waiting"], 0);
        EXPECT_EQ(doc["server"].get<std::string>().find(secret), std::string::npos);
    }
    run = RunProgram({"history", "--central", central});
    // The 8 rows of bench-a plus the 4 of bench-b give twelve lines.
    EXPECT_EQ(Lines(run.out).size(), 12u) << run.out;
    run = RunProgram({"history", "--central", central, "--station", "bench-b", "--result", "fail", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = nlohmann::json::parse(run.out);
    // bench-b's only failure is its row i = 3, the one with the verify report.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["station"], "bench-b");
    EXPECT_EQ(rows[0]["report"], "Verify...Fail:E013");

    // The line's summary, and one station's summed up the same from its own file.
    run = RunProgram({"history", "--central", central, "--summary", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto summary = nlohmann::json::parse(run.out);
    ASSERT_EQ(summary["yield"].size(), 4u) << run.out;  // 2 stations x 2 days, one port each
    EXPECT_EQ(summary["yield"][0]["day"], "2026-03-01");
    EXPECT_EQ(summary["yield"][0]["station"], "bench-a");
    EXPECT_EQ(summary["yield"][0]["passed"], 3);
    EXPECT_EQ(summary["yield"][0]["total"], 4);
    ASSERT_EQ(summary["failures"].size(), 1u);
    // The 2 failures of bench-a and the 1 of bench-b share the step "verify", so they form a
    // single group of 3.
    EXPECT_EQ(summary["failures"][0]["count"], 3);
    EXPECT_EQ(summary["failures"][0]["step"], "verify");
    run = RunProgram({"history", "--central", central, "--summary", "--station", "bench-b"});
    const ProgramRun local = RunProgram({"history", "--db", (folder / "b.db").string(), "--summary"});
    ASSERT_EQ(local.status, 0) << local.err;
    // The server's summary filtered to bench-b must read the same as the summary computed from
    // b.db alone.
    EXPECT_EQ(run.out, local.out);
    // bench-b's day 01 holds rows i = 0 and 2, both passes, hence 2/2 and 100.0 %.
    EXPECT_NE(local.out.find("  2026-03-01  bench-b  COM1  2/2  100.0 %"), std::string::npos) << local.out;
    EXPECT_NE(local.out.find("  1  verify: Verify...Fail:E013"), std::string::npos) << local.out;
}

}  // namespace
}  // namespace kvqor::cli
