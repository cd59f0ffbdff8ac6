// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-cli jobs: a saved job programs its own image whatever became of the firmware file; a job
// file that was changed, cut short or written by a later version is refused before any port; what
// the job sets cannot be given again, what it leaves open can.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli/JobRequest.h"
#include "production/PassDatabase.h"
#include "production/Sha256.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/VirtualEnvironment.h"
#include "tests/support/CaseName.h"
#include "tests/support/Ok.h"

namespace kvqor::cli {
namespace {

using kvqor::test::PrintTo;
using namespace test;
namespace fs = std::filesystem;

// 2048 bytes of `value` from 0000h as a raw binary: the whole of an AT89C2051.
std::string Filled2K(std::uint8_t value) {
    return std::string(0x800, static_cast<char>(value));
}

bool ChipHolds(sim::Bench& bench, std::uint8_t value) {
    const auto& chip = bench.programmer.Chip("01").Memory();
    return std::all_of(chip.begin(), chip.begin() + 0x800, [&](std::uint8_t b) { return b == value; });
}

class Jobs : public FolderCliFixture {
protected:
    // Each run starts with empty output, as a new invocation of the program would.
    CliRun RunAgain(const std::vector<std::string>& args) {
        env.out.str("");
        env.err.str("");
        env.portsStarted = 0;
        return Run(args);
    }

    // Saves a job that programs 0x33 everywhere into an AT89C2051 on port vA, keeping the pass
    // record in passes.db; the firmware file is fw.bin.
    std::string SaveProgramJob(std::vector<std::string> extra = {}) {
        std::ofstream(folder / "fw.bin", std::ios::binary) << Filled2K(0x33);
        std::vector<std::string> args = {"--save-job", In("line.kvqor"), "-p",   "vA",
                                         "-d",         "at89c2051",      "--db", In("passes.db")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"program", In("fw.bin")});
        const CliRun saved = RunAgain(args);
        EXPECT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(env.portsStarted, 0u);  // saving runs nothing
        return In("line.kvqor");
    }
};

TEST_F(Jobs, RunsItsSavedImageAfterTheFirmwareFileWasReplaced) {
    const std::string job = SaveProgramJob();
    const std::string jobSha = production::Sha256Hex(ReadText(job));
    // The firmware is moved away and another file put in its place.
    fs::rename(folder / "fw.bin", folder / "moved.bin");
    std::ofstream(folder / "fw.bin", std::ios::binary) << Filled2K(0x11);

    // --repeat is the run's own choice: two chips, no file check between them.
    env.operatorSteps = {Types(""), Types("q")};
    const CliRun run = RunAgain({"--job", job, "--repeat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ChipHolds(BenchOf(0), 0x33));
    EXPECT_EQ(BenchOf(0).programmer.Firmware().EnqCount(), 2);
    EXPECT_NE(run.out.find("Job : " + job + " SHA-256 " + jobSha + "\n"), std::string::npos) << run.out;

    // Every row of the pass record names the job and the image as it was saved.
    production::PassDatabase db;
    ASSERT_TRUE(kvqor::test::Ok(db.OpenForReading(In("passes.db"))));
    const auto rows = db.Query({});
    ASSERT_TRUE(kvqor::test::Ok(rows));
    ASSERT_EQ(rows->size(), 2u);
    for (const production::PassRow& row : *rows) {
        EXPECT_EQ(row.job, job);
        EXPECT_EQ(row.job_sha256, jobSha);
        EXPECT_EQ(row.file_sha256, production::Sha256Hex(Filled2K(0x33)));
        EXPECT_EQ(row.result, "pass");
    }
}

TEST_F(Jobs, ReportsItsPortsUnderTheirSlotLabels) {
    // The first port is labelled, the second keeps its own name.
    const std::string job = SaveProgramJob({"-p", "vB", "--slot-label", "Left bench"});
    EXPECT_NE(ReadText(job).find("\"labels\": [\n    \"Left bench\",\n    \"\"\n  ]"), std::string::npos)
        << ReadText(job);

    const CliRun run = RunAgain({"--job", job});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Left bench: Program.......Pass\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("vB: Program.......Pass\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("vA:"), std::string::npos) << run.out;

    // The row names the slot; its port id still says which port was behind it.
    production::PassDatabase db;
    ASSERT_TRUE(kvqor::test::Ok(db.OpenForReading(In("passes.db"))));
    const auto rows = db.Query({});
    ASSERT_TRUE(kvqor::test::Ok(rows));
    std::set<std::pair<std::string, std::string>> ports;
    for (const production::PassRow& row : *rows)
        ports.emplace(row.port, row.port_id);
    EXPECT_EQ(ports, (std::set<std::pair<std::string, std::string>>{{"Left bench", "vA"}, {"vB", ""}}));
}

TEST_F(Jobs, LeavesPortsJsonTraceAndLogToTheRun) {
    std::ofstream(folder / "fw.bin", std::ios::binary) << Filled2K(0x5A);
    const CliRun saved =
        RunAgain({"--save-job", In("any-pc.kvqor"), "-d", "AT89C2051", "program", In("fw.bin")});
    ASSERT_EQ(saved.status, 0) << saved.err;

    const CliRun run = RunAgain({"--job", In("any-pc.kvqor"), "-p", "vA", "--slot-label", "Bench 1", "--json",
                                 "--trace", In("trace.txt"), "--log", In("log.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ChipHolds(BenchOf(0), 0x5A));
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    const QJsonObject port = doc["ports"][0].toObject();
    EXPECT_EQ(port["port"].toString(), "vA");
    EXPECT_EQ(port["label"].toString(), "Bench 1");
    EXPECT_EQ(doc["job"]["file"].toString().toStdString(), In("any-pc.kvqor"));
    EXPECT_EQ(doc["job"]["sha256"].toString().toStdString(),
              production::Sha256Hex(ReadText(folder / "any-pc.kvqor")));
    EXPECT_EQ(Lines(ReadText(folder / "log.csv")).size(), 2u);  // the header and the pass
    EXPECT_FALSE(ReadText(folder / "trace.txt").empty());

    // Without a port of its own or given, it cannot run.
    const CliRun noPort = RunAgain({"--job", In("any-pc.kvqor")});
    EXPECT_EQ(noPort.status, 2);
    EXPECT_NE(noPort.err.find("program needs a port"), std::string::npos) << noPort.err;
}

struct DamageCase {
    const char* name;
    std::function<std::string(std::string)> damage;
    const char* says;
};

// One character changed in the middle of `key`'s text value.
std::function<std::string(std::string)> ChangeIn(std::string key) {
    return [key](std::string text) {
        const auto at = text.find("\"" + key + "\": \"") + key.size() + 5 + 3;
        text[at] = text[at] == 'A' ? 'B' : 'A';
        return text;
    };
}

const DamageCase kDamages[] = {
    {"ImageByteChanged", ChangeIn("base64"), "its content does not match its SHA-256"},
    {"HeaderByteChanged", ChangeIn("part"), "its content does not match its SHA-256"},
    {"Truncated", [](std::string t) { return t.substr(0, t.size() * 2 / 3); }, "it is truncated"},
    {"FutureVersion", [](std::string t) { return t.replace(t.find("\"version\": 1"), 12, "\"version\": 2"); },
     "it is of job format version 2; this kvqor reads version 1"},
};

class DamagedJob : public Jobs, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedJob, IsRefusedWithItsReasonAndNothingSent) {
    const std::string job = SaveProgramJob();
    const std::string text = ReadText(job);
    std::ofstream(job, std::ios::binary | std::ios::trunc) << GetParam().damage(text);
    const CliRun run = RunAgain({"--job", job});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(env.portsStarted, 0u);
    EXPECT_EQ(run.err.rfind("kvqor-cli: cannot run the job " + job + ": " + GetParam().says, 0), 0u)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Jobs, DamagedJob, ::testing::ValuesIn(kDamages), kvqor::test::CaseName{});

struct GivenAgainCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

const GivenAgainCase kGivenAgain[] = {
    {"Part", {"-d", "AT89C2051"}, "the job sets --device already; what runs is exactly the job"},
    {"Port", {"--port", "vB"}, "the job sets --port already; what runs is exactly the job"},
    // The job's ports come with their labels, or with their own names.
    {"SlotLabel",
     {"--slot-label", "Left"},
     "the job sets --slot-label already; what runs is exactly the job"},
    {"PassRecord", {"--db", "other.db"}, "the job sets --db already; what runs is exactly the job"},
    {"SerialNumbers",
     {"--serial", "7F0,1"},
     "--serial cannot be added to a job; what runs is exactly the job"},
    {"OnChange", {"--repeat", "--on-change", "reload"}, "--on-change does not apply to a job"},
    {"Command", {"verify"}, "a job names its own command and firmware: 'verify' is not taken with --job"},
};

class GivenAgain : public Jobs, public ::testing::WithParamInterface<GivenAgainCase> {};

TEST_P(GivenAgain, IsRefusedAndNothingSent) {
    const std::string job = SaveProgramJob();
    std::vector<std::string> args = {"--job", job};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunAgain(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(env.portsStarted, 0u);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Jobs, GivenAgain, ::testing::ValuesIn(kGivenAgain), kvqor::test::CaseName{});

TEST_F(Jobs, SavingNeverReplacesAFileUnaskedNorAnInputOfTheRun) {
    const std::string job = SaveProgramJob();
    const std::string before = ReadText(job);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } const cases[] = {
        {{"--save-job", job, "-d", "AT89C2051", "program", In("fw.bin")},
         job + " exists; --force replaces it"},
        {{"--save-job", In("fw.bin"), "--force", "-d", "AT89C2051", "program", In("fw.bin")},
         "--save-job " + In("fw.bin") + " is the same file as the firmware file"},
        {{"--save-job", In("passes.db"), "--force", "--db", In("passes.db"), "-d", "AT89C2051", "program",
          In("fw.bin")},
         "--save-job " + In("passes.db") + " is the same file as --db"},
        // What the run would refuse is refused when saving.
        {{"--save-job", job, "--force", "--serial", "7FE,1", "-d", "AT89C2051", "program", In("fw.bin")},
         "(AT89C2051)"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunAgain(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadText(job), before);
    EXPECT_EQ(ReadText(folder / "fw.bin"), Filled2K(0x33));
    // With --force the job is replaced by the new one.
    const CliRun forced =
        RunAgain({"--save-job", job, "--force", "--job-note", "second", "-d", "AT89C2051", "erase"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(ReadText(job).find("\"note\": \"second\""), std::string::npos);
}

// Sealed and whole, but not what this program loads for it: a lock level the part does not have,
// an image that loads with another checksum (a job made where the catalogue or a reader differs).
TEST_F(Jobs, ContentThatDoesNotLoadAsSavedIsRefused) {
    production::Job job;
    job.command = "auto";
    job.part = "AT89C2051";
    job.ports = {"vA"};
    production::JobImage image;
    image.name = "fw.bin";
    image.bytes = Filled2K(0x33);
    image.sha256 = production::Sha256Hex(image.bytes);
    image.checksum = "9800H";
    job.image = image;
    job.lockLevel = 3;
    std::ofstream(folder / "lock.kvqor") << production::JobText(job);
    job.lockLevel = 2;
    job.image->checksum = "0000H";
    std::ofstream(folder / "sum.kvqor") << production::JobText(job);

    CliRun run = RunAgain({"--job", In("lock.kvqor")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("saved for auto with lock level 3, but AT89C2051 has 2 lock bits"),
              std::string::npos)
        << run.err;
    run = RunAgain({"--job", In("sum.kvqor")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("fw.bin loads with checksum 9800H, not 0000H"), std::string::npos) << run.err;
    EXPECT_EQ(env.portsStarted, 0u);
}

// A job of format version 1, saved from examples/blink51_at89c2051.hex for auto on an AT89C2051,
// with a note and the password "line 3". Jobs saved by this version must keep opening.
TEST_F(Jobs, FormatVersionOneKeepsOpeningAndRunning) {
    const std::string fixture = KVQOR_SOURCE_DIR "/tests/cli/fixtures/blink51-auto-v1.kvqor";
    const Result<production::Job> job = production::ParseJob(ReadText(fixture));
    ASSERT_TRUE(kvqor::test::Ok(job));
    EXPECT_EQ(job->command, "auto");
    EXPECT_EQ(job->lockLevel, 2);
    EXPECT_TRUE(job->CheckPassword("line 3"));
    EXPECT_FALSE(job->CheckPassword("line 4"));

    const CliRun run = RunAgain({"--job", fixture, "-p", "vA"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("check the LED after each chip"), std::string::npos) << run.err;
    Workspace example;
    ASSERT_TRUE(kvqor::test::Ok(LoadCleanHexFile(example, kExample, false)));
    const auto& chip = BenchOf(0).programmer.Chip("01").Memory();
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 0x800, example.Buffer.HexBuffer.begin()));
}

}  // namespace
}  // namespace kvqor::cli
