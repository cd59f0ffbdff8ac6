// SPDX-License-Identifier: GPL-3.0-or-later
// The pass record of the real kvqor-cli: a file system that fills up under a production run, and
// the program killed at random moments, which may skip a number but never reuse one, and never
// leaves a damaged database.

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "production/PassDatabase.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ProgramProcess.h"
#include "tests/support/Ok.h"

namespace kvqor::cli {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string IntegrityCheck(const fs::path& db) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_stmt* stmt = nullptr;
    std::string value = "no answer";
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return value;
}

std::vector<production::PassRow> Rows(const fs::path& db) {
    production::PassDatabase reader;
    EXPECT_TRUE(kvqor::test::Ok(reader.OpenForReading(db.string())));
    auto rows = reader.Query({});
    EXPECT_TRUE(kvqor::test::Ok(rows));
    return rows ? std::move(*rows) : std::vector<production::PassRow>{};
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The file size limit stands in for a full disk: writes past it fail with EFBIG, as they fail
// with ENOSPC on a full one, without needing a file system of its own.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // inherited by the program: a failed write, not a kill
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

TEST(PassRecordProgram, FullFileSystemStopsTheRunBeforeTheNextChip) {
    const fs::path folder = TestFolder();
    const fs::path db = folder / "passes.db";
    SimProcess sim({"--unpaced", "--erase-ms", "1"});
    ProgramRun run;
    {
        const FileSizeLimit limit(48 * 1024);
        run = RunProgram({"-p", sim.Port(), "-d", "AT89C1051", "--db", db.string(), "--repeat", "erase"},
                         std::string(200, '\n'));
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot record the pass in " + db.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the run stops here"), std::string::npos) << run.err;
    const std::size_t passes = Count(run.out, "Erase.........Pass");
    EXPECT_LT(passes, 200u);
    // Exactly the last pass is shown as not recorded, and every other one is in the record.
    EXPECT_EQ(Count(run.out, "Not recorded"), 1u);
    EXPECT_EQ(Rows(db).size(), passes - 1);
    EXPECT_EQ(IntegrityCheck(db), "ok");
}

TEST(PassRecordProgram, KilledAtRandomMomentsNeverReusesANumber) {
    const fs::path folder = TestFolder();
    const fs::path db = folder / "passes.db";
    const fs::path state = folder / "serial.state";
    std::mt19937 rng(20261212);
    std::map<std::string, int> passingSerials;  // serial -> rows that passed with it
    std::uint64_t highest = 0;
    for (int round = 0; round < 24; ++round) {
        // Some chips fail their verify, so numbers are given back as well.
        SimProcess sim({"--unpaced", "--erase-ms", "5", "--block-ms", "1", "--fault",
                        "nak,at=verify,reply=3,text=E013,skip=" + std::to_string(round % 3)});
        const auto killAfter = std::chrono::milliseconds(200 + rng() % 2300);
        const auto start = std::chrono::steady_clock::now();
        RunProgram({"-p", sim.Port(), "-d", "AT89C1051", "--serial", "3F0h,1,bytes=2", "--serial-state",
                    state.string(), "--db", db.string(), "--repeat", "auto", kExample},
                   std::string(100, '\n'), [&](pid_t pid, const std::string&) {
                       if (std::chrono::steady_clock::now() - start > killAfter)
                           ::kill(pid, SIGKILL);
                   });
        ASSERT_EQ(IntegrityCheck(db), "ok") << "round " << round;
        const auto rows = Rows(db);
        passingSerials.clear();
        for (const auto& row : rows) {
            if (row.result == "pass")
                ++passingSerials[row.serial];
            if (!row.serial.empty())
                highest = std::max<std::uint64_t>(highest, std::stoull(row.serial));
        }
        for (const auto& [serial, times] : passingSerials)
            ASSERT_EQ(times, 1) << serial << " on " << times << " passing chips, round " << round;
        // Whatever was handed out is behind the state file's next number.
        if (fs::exists(state)) {
            std::ifstream in(state);
            std::string word;
            std::uint64_t next = 0;
            in >> word >> next;
            EXPECT_GT(next, highest) << "round " << round;
        }
    }
    EXPECT_GT(passingSerials.size(), 5u);  // the runs did get somewhere before they were killed
}

}  // namespace
}  // namespace kvqor::cli
