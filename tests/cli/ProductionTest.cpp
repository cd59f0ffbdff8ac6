// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-cli on a production line: files it writes (read FILE, --json, --log, --trace), --repeat
// driven through standard input, Ctrl-C and SIGTERM, several programmers at once.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <regex>

#include "device/IntelHex.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/VirtualEnvironment.h"
#include "tests/support/CaseName.h"

namespace kvqor::cli {
namespace {

using kvqor::test::PrintTo;

using sim::Exchange;
using namespace test;
namespace fs = std::filesystem;

using Production = FolderCliFixture;

// ---- files the run writes

TEST_F(Production, ReadSavesExactlyWhatTheChipHolds) {
    // The prepare hook fills chip "03" with 4096 bytes whose value changes inside each 256-byte
    // block and from one block to the next. For example, address 0x101 gives 0x707 + 1, truncated
    // to 0x08. A read that mixed up blocks would therefore not match.
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        std::vector<std::uint8_t> pattern(0x1000);
        for (std::size_t a = 0; a < pattern.size(); ++a)
            pattern[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
        b.programmer.Chip("03").Fill(pattern);
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "read", In("chip.hex")});
    ASSERT_EQ(run.status, 0) << run.err;

    // The image starts as all 0xFF, so a byte the saved file never wrote is told apart from data.
    // The check on saved[0x1000] depends on this.
    HexImage saved;
    saved.fill(0xFF);
    // 4096 bytes in 16-byte data records give 256 records, which is the count checked next.
    const RecordReadResult read = ReadIntelHex(ReadText(folder / "chip.hex"), saved);
    EXPECT_EQ(read.dataRecords, 256u);
    EXPECT_EQ(read.badChecksums, 0u);
    const auto& chip = BenchOf(0).programmer.Chip("03").Memory();
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 0x1000, saved.begin()));
    EXPECT_EQ(saved[0x1000], 0xFF);  // nothing beyond the part's range
    EXPECT_EQ(
        Lines(run.out).back(), "Checksum : " + [&] {
            // The expected last line is the byte sum of the part's 4096 bytes, kept to its low 16
            // bits and printed as four hex digits followed by H.
            unsigned sum = 0;
            for (std::size_t a = 0; a < 0x1000; ++a)
                sum += chip[a];
            char text[8];
            std::snprintf(text, sizeof text, "%04XH", sum & 0xFFFF);
            return std::string(text);
        }());
}

TEST_F(Production, FailedReadLeavesTheFileAlone) {
    // An existing file is set up and --force is passed, so the only thing that keeps the old
    // contents is the read failing.
    std::ofstream(folder / "chip.hex") << "older";
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        // A silence fault on a Read exchange makes the read fail partway through. It must end with
        // status 1, and the file still holds "older".
        b.programmer.Faults().Add(sim::Silence({Exchange::Read, 3}));
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--force", "read", In("chip.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadText(folder / "chip.hex"), "older");
}

TEST_F(Production, ReadWithoutForceNeverReplacesAFileThatAppearedMeanwhile) {
    const fs::path target = folder / "chip.hex";
    // At simulated time 300 the hook creates the target while the read is still running. Without
    // --force the CLI must detect this at save time, not only when it starts.
    env.ports["vA"].prepare = [target](sim::Bench& b, Console&) {
        b.clock.At(300, [target] { std::ofstream(target) << "written meanwhile"; });
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "read", In("chip.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadText(target), "written meanwhile");
    EXPECT_NE(run.err.find("File exists"), std::string::npos) << run.err;
    // After the run the folder may hold only the target itself. Any other entry would be a
    // temporary file left behind by the refused save.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path(), target);  // no temporary file left
}

TEST_F(Production, ControlCharactersOfTheProgrammersCodeReachNeitherTerminalNorLog) {
    // The programmer's code carries an escape sequence. In the log it must appear with the control
    // character replaced by '.', in the same slashed layout as "SM/03/0101".
    env.ports["vA"].settings.code = "SM\x1b[2J01";
    const CliRun run = Run({"-p", "vA", "--log", In("line.csv"), "-d", "AT89C51", "erase"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string log = ReadText(folder / "line.csv");
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_NE(log.find("SM/.[/2J01"), std::string::npos) << log;
    // A second run with identify prints the same cleaned code to standard output, not only to the
    // log.
    const CliRun id = Run({"-p", "vA", "identify"});
    EXPECT_EQ(Lines(id.out).back(), "SM/.[/2J01");
}

TEST_F(Production, JsonCarriesEveryPortsPassesAndOutcome) {
    // Each port is set up separately: vB gets a NAK with code 0047 on a verify exchange, and vC
    // cannot be opened at all.
    env.ports["vB"].prepare = [](sim::Bench& b, Console&) {
        b.programmer.Faults().Add(sim::NakWith({Exchange::Verify, 1}, "0047"));
    };
    env.ports["vC"].openFails = true;
    const CliRun run =
        Run({"--json", "-p", "vA", "-p", "vB", "-p", "vC", "-d", "AT89C2051", "auto", kExample});
    // The run's status is the worst across ports: vA gives 0, vB gives 1, and vC's open failure
    // gives 3.
    EXPECT_EQ(run.status, 3);

    QJsonParseError error{};
    // The parse error is checked first, so output that is not JSON fails here with the raw text
    // shown.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    const QJsonObject top = doc.object();
    EXPECT_EQ(top["command"].toString(), "auto");
    EXPECT_EQ(top["device"].toString(), "AT89C2051");
    EXPECT_EQ(top["checksum"].toString(), "8538H");
    EXPECT_EQ(top["exitStatus"].toInt(), 3);
    const QJsonArray ports = top["ports"].toArray();
    // There is one entry per -p, in command-line order, including the port that never opened.
    ASSERT_EQ(ports.size(), 3);

    const QJsonObject a = ports[0].toObject();
    EXPECT_EQ(a["outcome"].toString(), "ran");
    EXPECT_EQ(a["exitStatus"].toInt(), 0);
    EXPECT_EQ(a["biosCode"].toString(), "SM/03/0101");
    const QJsonObject passA = a["passes"].toArray()[0].toObject();
    EXPECT_TRUE(passA["passed"].toBool());
    EXPECT_EQ(passA["lines"].toArray().last().toString(), "Auto Program..Pass");
    EXPECT_EQ(passA["success"].toInt(), 1);

    const QJsonObject b = ports[1].toObject();
    EXPECT_EQ(b["exitStatus"].toInt(), 1);
    const QJsonArray linesB = b["passes"].toArray()[0].toObject()["lines"].toArray();
    // The third entry's pass lines end with the failed verify and the abort line, in that order.
    EXPECT_EQ(linesB[3].toString(), "Verify...Fail:0047");
    EXPECT_EQ(linesB[4].toString(), "Command......Abort");

    const QJsonObject c = ports[2].toObject();
    EXPECT_EQ(c["outcome"].toString(), "open-failed");
    EXPECT_EQ(c["exitStatus"].toInt(), 3);
    EXPECT_EQ(c["error"].toString(), "cannot open vC: No such file or directory");
    // A port that never opened reports its error text and has no passes.
    EXPECT_TRUE(c["passes"].toArray().isEmpty());
}

TEST_F(Production, LogAppendsOneRowPerPassUnderOneHeader) {
    const std::string log = In("line.csv");
    ASSERT_EQ(Run({"-p", "vA", "-d", "AT89C2051", "--log", log, "program", kExample}).status, 0);
    // The environment is reset so the second run starts fresh. The log file stays in the folder,
    // so the second run must append to it.
    env = VirtualEnvironment{};
    // Filling chip "03" with 0x12 makes the blank check fail, so this run ends with status 1.
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) { b.programmer.Chip("03").Fill(0x12); };
    ASSERT_EQ(Run({"-p", "vA", "-d", "AT89C52", "--log", log, "blank"}).status, 1);

    const std::vector<std::string> rows = Lines(ReadText(log));
    // There is one header and one row per pass. The second run must not write the header again.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "time,port,programmer,part,operation,file,checksum,result,failure");
    // The time column is a local timestamp with a numeric UTC offset, for example
    // 2000-01-01T00:00:00+0100.
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})");
    EXPECT_TRUE(std::regex_match(rows[1].substr(0, rows[1].find(',')), time)) << rows[1];
    // Everything after the time column is compared. A blank pass leaves the file and checksum
    // columns empty, and its failure column joins the failing lines with "; ".
    EXPECT_EQ(rows[1].substr(rows[1].find(',')),
              ",vA,SM/03/0101,AT89C2051,program," + kExample + ",8538H,pass,");
    EXPECT_EQ(rows[2].substr(rows[2].find(',')),
              ",vA,SM/03/0101,AT89C52,blank,,,fail,Blank.........Fail; Command......Abort");
}

TEST_F(Production, TraceHasEveryByteWithItsTime) {
    const std::string trace = In("line.trace");
    ASSERT_EQ(Run({"-p", "vA", "--trace", trace, "identify"}).status, 0);
    const std::vector<std::string> lines = Lines(ReadText(trace));
    // The trace holds one header line starting with '#', the 13 bytes of the frame, the reply
    // bytes, and three closing bytes.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0].substr(0, 1), "#");
    // The frame: CAN, the 100 ms pause, STX, 0D000000, ETX and its checksum "10".
    const std::vector<std::string> frame{
        "0 vA > 18 CAN",   "100 vA > 02 STX", "100 vA > 30 '0'", "100 vA > 44 'D'", "100 vA > 30 '0'",
        "100 vA > 30 '0'", "100 vA > 30 '0'", "100 vA > 30 '0'", "100 vA > 30 '0'", "100 vA > 30 '0'",
        "100 vA > 03 ETX", "100 vA > 31 '1'", "100 vA > 30 '0'"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 14), frame);
    // Then the code "SM030101" and its sum, DC3, ACK, CAN.
    EXPECT_NE(lines[14].find(" vA < 53 'S'"), std::string::npos);
    // The last three lines are the closing exchange. They are matched with find because each line
    // begins with its time.
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_NE(tail[0].find(" vA > 13 DC3"), std::string::npos);
    EXPECT_NE(tail[1].find(" vA < 06 ACK"), std::string::npos);
    EXPECT_NE(tail[2].find(" vA > 18 CAN"), std::string::npos);
}

// A run's outputs never land on another file of the same run, by any name; "@/" is the folder,
// which holds firmware.hex, its symbolic link fw-link.hex and hard link fw-hard.hex, and
// line.db with one recorded pass.
struct CollisionCase {
    // The name becomes the test name through CaseName.
    const char* name;
    // Arguments may contain "@/", which InFolder turns into the test folder.
    std::vector<std::string> args;
    // This is the text standard error must contain, with "@/" also replaced by the folder.
    const char* says;
};

class OutputCollision : public FolderCliFixture, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(OutputCollision, IsRefusedBeforeAnythingIsSentOrTouched) {
    // The firmware gets a symbolic link and a hard link, so each collision can be reached under a
    // name that differs from the real file.
    fs::copy_file(kExample, folder / "firmware.hex");
    fs::create_symlink("firmware.hex", folder / "fw-link.hex");
    fs::create_hard_link(folder / "firmware.hex", folder / "fw-hard.hex");
    // A first run creates line.db with one recorded pass. Its contents are saved so the test can
    // prove the refused run leaves it unchanged.
    ASSERT_EQ(Run({"-p", "vA", "-d", "AT89C2051", "--db", In("line.db"), "erase"}).status, 0);
    const std::string db = ReadText(folder / "line.db");
    // The environment is reset so portsStarted counts only the run that must be refused.
    env = VirtualEnvironment{};

    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(InFolder(a, folder));
    const CliRun run = Run(args);
    // Status 2 and zero started ports show the refusal happens while arguments are checked, before
    // any port is opened.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(env.portsStarted, 0u);
    EXPECT_NE(run.err.find(InFolder(GetParam().says, folder)), std::string::npos) << run.err;
    // Neither the firmware, the database, nor a file named only by the outputs may be written or
    // created.
    EXPECT_EQ(ReadText(folder / "firmware.hex"), ReadText(kExample));
    EXPECT_EQ(ReadText(folder / "line.db"), db);
    EXPECT_FALSE(fs::exists(folder / "new.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Production, OutputCollision,
    ::testing::ValuesIn(std::vector<CollisionCase>{
        {"TraceOverTheDatabase",
         {"-p", "vA", "-d", "AT89C2051", "--db", "@/line.db", "--trace", "@/line.db", "--force", "erase"},
         "--trace @/line.db is the same file as --db @/line.db"},
        {"TraceOverTheFirmwareThroughALink",
         {"-p", "vA", "-d", "AT89C2051", "--trace", "@/fw-link.hex", "--force", "program", "@/firmware.hex"},
         "--trace @/fw-link.hex is the same file as the firmware file @/firmware.hex"},
        {"LogIntoAHardLinkOfTheFirmware",
         {"-p", "vA", "-d", "AT89C2051", "--log", "@/fw-hard.hex", "auto", "@/firmware.hex"},
         "--log @/fw-hard.hex is the same file as the firmware file"},
        {"LogOverTheDatabasesWriteAheadLog",
         {"-p", "vA", "-d", "AT89C2051", "--db", "@/line.db", "--log", "@/line.db-wal", "erase"},
         "--log @/line.db-wal is the same file as the write-ahead log of --db @/line.db"},
        {"TraceAndLogUnderTwoNamesOfANewFile",
         {"-p", "vA", "-d", "AT89C2051", "--trace", "@/new.txt", "--log", "@/./new.txt", "erase"},
         "--trace @/new.txt is the same file as --log @/./new.txt"},
        {"ReadOverTheLog",
         {"-p", "vA", "-d", "AT89C2051", "--log", "@/line.db", "--force", "read", "@/line.db"},
         "--log @/line.db is the same file as the file read FILE saves, @/line.db"},
        {"TraceOverTheSerialState",
         {"-p", "vA", "-d", "AT89C2051", "--serial", "7F0h,1", "--serial-state", "@/fw-hard.hex", "--trace",
          "@/firmware.hex", "--force", "auto", kExample},
         "--trace @/firmware.hex is the same file as --serial-state @/fw-hard.hex"},
        {"ExistingTraceWithoutForce",
         {"-p", "vA", "-d", "AT89C2051", "--trace", "@/line.db", "erase"},
         "@/line.db exists; --force replaces it"},
    }),
    kvqor::test::CaseName{});

TEST_F(Production, TraceReplacesAFileWithForceAndSharesNonRegularFiles) {
    std::ofstream(folder / "old.trace") << "an older trace\n";
    // With --force an existing regular file is replaced. The trace's '#' header at its start
    // proves the new contents replaced the old text.
    ASSERT_EQ(Run({"-p", "vA", "--trace", In("old.trace"), "--force", "identify"}).status, 0);
    EXPECT_EQ(ReadText(folder / "old.trace").substr(0, 1), "#");
    // A terminal or /dev/null is written, never replaced: two outputs may share it.
    env = VirtualEnvironment{};
    // /dev/null is not a regular file, so --trace and --log may both name it without being refused
    // as the same file.
    EXPECT_EQ(Run({"-p", "vA", "--trace", "/dev/null", "--log", "/dev/null", "identify"}).status, 0);
}

// ---- production mode through standard input

TEST_F(Production, RepeatRunsAPassForEachEnterUntilQ) {
    // One pass runs at the start and then a prompt follows. An empty line and a line of spaces
    // each start another pass, "next" only brings the prompt back, and "q" ends the run. That
    // makes three passes and four prompts.
    env.operatorSteps = {Types(""), Types("  "), Types("next"), Types("q")};
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--repeat", "erase"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Erase.........Pass\nSuccess : 1\nFailure : 0\n"
              "Erase.........Pass\nSuccess : 2\nFailure : 0\n"
              "Erase.........Pass\nSuccess : 3\nFailure : 0\n");
    // "next" is neither Enter nor q: the prompt comes again.
    EXPECT_EQ(run.err,
              std::string("Enter: Run the next device, q: Exit\nEnter: Run the next device, q: Exit\n") +
                  "Enter: Run the next device, q: Exit\nEnter: Run the next device, q: Exit\n");
    // The firmware counter reads 3 here, one for each pass.
    EXPECT_EQ(BenchOf(0).programmer.Firmware().EnqCount(), 3);
}

// The failing first device does not end the run. The second pass succeeds, but the exit status
// stays 1 because one device failed.
TEST_F(Production, RepeatGoesOnAfterAFailedDeviceAndExitsWithOne) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        b.programmer.Faults().Add(sim::NakWith({Exchange::Erase, 0}, ""));  // the first device only
    };
    env.operatorSteps = {Types(""), Types("q")};
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--repeat", "erase"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Erase.........Fail\nCommand......Abort\nSuccess : 0\nFailure : 1\n"
              "Erase.........Pass\nSuccess : 1\nFailure : 1\n");
}

TEST_F(Production, RepeatEndsWithTheInput) {
    // With no operator steps, standard input ends at once. End of input acts like q after the
    // first pass, so the status stays 0.
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--repeat", "blank"});  // no line at all
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Blank.........Pass\nSuccess : 1\nFailure : 0\n");
}

// ---- the file rebuilt between two devices

struct FileChangeCase {
    const char* name;
    std::vector<std::string> options;
    // This is the exit status expected after the second Enter.
    int status;
    std::uint8_t secondChip;  // what the chip holds after the second Enter
    // This is the expected firmware count: 1 when the run stops before the second device, 2 when
    // it programs it.
    int passes;
    const char* says;  // on standard error
    // How the rebuilt file is broken: "" not at all, "line" a bad line, "cut" cut in a record.
    std::string broken = "";
};
// Printing only the name keeps gtest from dumping the case's fields in failure messages.
void PrintTo(const FileChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileChangedBetweenDevices : public CliFixture, public ::testing::WithParamInterface<FileChangeCase> {};

// 2048 bytes of `value` from 0000h as Intel HEX.
std::string Filled2K(std::uint8_t value) {
    HexImage image;
    image.fill(value);
    std::string text;
    // 0x800 bytes in 16-byte records make 128 data records, starting at 0000h, 0010h and so on.
    for (unsigned a = 0; a < 0x800; a += 16) {
        char head[16];
        std::snprintf(head, sizeof head, ":10%04X00", a);
        // The checksum covers the byte count, both address bytes, the record type 00 and the 16
        // data bytes. For a=0x10 and value 0x33 that is 0x10+0x00+0x10+0x330 = 0x350.
        unsigned sum = 0x10 + (a >> 8) + (a & 0xFF) + 16u * value;
        text += head;
        for (int i = 0; i < 16; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", value);
            text += byte;
        }
        char check[8];
        // The record checksum is the two's complement of the low byte of that sum. For 0x350 the
        // low byte is 0x50, so the checksum is 0x100-0x50 = 0xB0.
        std::snprintf(check, sizeof check, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += check;
    }
    // The end-of-file record closes the image.
    return text + ":00000001FF\r\n";
}

TEST_P(FileChangedBetweenDevices, IsCheckedBeforeEveryDevice) {
    const FileChangeCase& c = GetParam();
    const fs::path file = TestFolder() / "blink.hex";
    // The first device is programmed from an image of all 0x33.
    std::ofstream(file, std::ios::binary) << Filled2K(0x33);
    // The operator rebuilds the firmware (with bits only cleared, so the same chip takes it
    // without an erase), then presses Enter for the second device.
    std::string rebuilt = Filled2K(0x11);
    // The record at 0400h is halfway through the 0x800 bytes, so a broken rebuild is damaged in
    // the middle, not at either end.
    const std::size_t middle = rebuilt.find(":10040000");
    if (c.broken == "line")
        rebuilt.insert(middle, " junk\r\n");
    if (c.broken == "cut")
        rebuilt.resize(middle + 20);
    // The first step writes the rebuilt file before its Enter is taken. The CLI must therefore
    // notice the change when it checks the file before the second device.
    env.operatorSteps = {Types("", [&] { std::ofstream(file, std::ios::binary) << rebuilt; }), Types("q")};
    std::vector<std::string> args = {"-p", "vA", "-d", "AT89C2051", "--repeat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"program", file.string()});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(BenchOf(0).programmer.Firmware().EnqCount(), c.passes);
    // All 0x800 bytes of chip "01" must hold one value. That is 0x33 when the second pass never
    // ran or kept the old image, and 0x11 only after a full reload.
    const auto& chip = BenchOf(0).programmer.Chip("01").Memory();
    EXPECT_TRUE(
        std::all_of(chip.begin(), chip.begin() + 0x800, [&](std::uint8_t b) { return b == c.secondChip; }));
}

// For Reloads, 0x800 bytes of 0x11 sum to 34816, which is 0x8800, the checksum the message
// reports.
INSTANTIATE_TEST_SUITE_P(
    Production, FileChangedBetweenDevices,
    ::testing::Values(
        FileChangeCase{"StopsByDefault", {}, 2, 0x33, 1, "changed on disk since it was loaded; stopped"},
        FileChangeCase{"Reloads", {"--on-change", "reload"}, 0, 0x11, 2, "loaded again, checksum 8800H"},
        FileChangeCase{"Keeps", {"--on-change=keep"}, 0, 0x33, 2, "the image loaded before is kept"},
        // A rebuild caught broken or half written: no pass with part of it, nor with the old image.
        FileChangeCase{"ReloadOfABadLineStops",
                       {"--on-change", "reload"},
                       2,
                       0x33,
                       1,
                       "changed on disk and cannot be loaded again: Format Intel-Hex...Error",
                       "line"},
        FileChangeCase{"ReloadOfACutRecordStops",
                       {"--on-change", "reload"},
                       2,
                       0x33,
                       1,
                       "changed on disk and cannot be loaded again: 1 Record Cut Short",
                       "cut"}),
    [](const ::testing::TestParamInfo<FileChangeCase>& row) { return std::string(row.param.name); });

// ---- Ctrl-C and SIGTERM

// Ctrl-C while the blank check waits for its reply, which comes after 5 s.
void CtrlCDuringBlank(sim::Bench& b, Console& console) {
    // The blank-check reply is held back long enough that only the interrupt at time 1000 can end
    // the wait early.
    b.programmer.Faults().Add(sim::Delayed({Exchange::BlankCheck, 0}, 5'000'000));
    b.clock.At(1000, [&console] { console.Interrupt(); });
}

TEST_F(Production, CtrlCWithoutATerminalStopsAtOnce) {
    env.ports["vA"].prepare = CtrlCDuringBlank;
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "blank"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Blank.....Time-Out\nCommand......Abort\nSuccess : 0\nFailure : 1\n");
    EXPECT_EQ(run.err, "Do you want to Stop Command..? Yes\n");
    // The clock stays under 1100, so the stop took effect soon after the interrupt at 1000 rather
    // than after a timeout.
    EXPECT_LT(BenchOf(0).clock.Now(), 1100);  // stopped at once, not after the 15 s limit
}

struct QuestionCase {
    const char* name;
    std::vector<OperatorStep> steps;
    int status;
    const char* line1;
};
void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture reuses Production, so each case gets its own folder and environment.
class StopQuestion : public Production, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(StopQuestion, IsAskedOnTheTerminal) {
    const QuestionCase& c = GetParam();
    // With a terminal on standard input the stop question is asked, not answered Yes
    // automatically.
    env.inIsTerminal = true;
    env.ports["vA"].prepare = CtrlCDuringBlank;
    env.operatorSteps = c.steps;
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "blank"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Lines(run.out).front(), c.line1);
    // The first 37 characters are exactly the question and its [Y/n] choice, whatever the answer
    // that follows.
    EXPECT_EQ(run.err.substr(0, 37), "Do you want to Stop Command..? [Y/n] ");
}

// When the answer is No, the delayed blank reply still arrives and the pass succeeds with status
// 0. Any other ending of the question stops with status 1. "maybe" brings the question back, and
// "no" counts as No.
const QuestionCase kQuestionCases[] = {
    {"AnsweredYes", {Types("y")}, 1, "Blank.....Time-Out"},
    {"EnterMeansYes", {Types("")}, 1, "Blank.....Time-Out"},
    {"AnsweredNoTheReplyStillCounts", {Types("n")}, 0, "Blank.........Pass"},
    {"SecondCtrlCMeansYes", {PressesCtrlC()}, 1, "Blank.....Time-Out"},
    {"EndOfInputMeansYes", {}, 1, "Blank.....Time-Out"},
    {"AskedAgainUntilYOrN", {Types("maybe"), Types("no")}, 0, "Blank.........Pass"},
};
INSTANTIATE_TEST_SUITE_P(Answers, StopQuestion, ::testing::ValuesIn(kQuestionCases), kvqor::test::CaseName{});

TEST_F(Production, CtrlCWhileACommandIsSentStillStopsAtOnce) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        // Inside the pause of the erase frame, after its CAN: the stop drops one character of the
        // frame, and the reply would be waited for 15 s.
        b.clock.At(150, [&console] { console.Interrupt(); });
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "erase"});
    EXPECT_EQ(run.status, 1);
    // An interrupt during sending is reported as a timeout of that command, and the reply is not
    // waited for.
    EXPECT_EQ(run.out, "Erase.....Time-Out\nCommand......Abort\nSuccess : 0\nFailure : 1\n");
    // The clock stays below 1000, well short of the reply wait the existing comment describes.
    EXPECT_LT(BenchOf(0).clock.Now(), 1000);
    EXPECT_EQ(BenchOf(0).programmer.Firmware().Commands().size(), 1u);  // the erase frame never counted
}

TEST_F(Production, CtrlCDuringATransferIsABreak) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        b.clock.At(1500, [&console] { console.Interrupt(); });
    };
    // This is a --repeat run, so the test also checks that a stop ends production instead of
    // offering the next device.
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "--repeat", "program", kExample});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Program......Break\nCommand......Abort\nSuccess : 0\nFailure : 1\n");
    // A stopped production run does not ask for the next device.
    EXPECT_EQ(run.err.find("Enter: Run"), std::string::npos);
    // The last byte sent is 0x18, the CAN shown in the trace, which leaves the programmer idle
    // after the break.
    EXPECT_EQ(BenchOf(0).wire.SentBytes().back(), '\x18');
}

TEST_F(Production, CtrlCAtThePromptExits) {
    // Ctrl-C at the prompt acts like q. The one finished pass keeps the status at 0.
    env.operatorSteps = {PressesCtrlC()};
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--repeat", "erase"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Erase.........Pass\nSuccess : 1\nFailure : 0\n");
}

TEST_F(Production, TerminateStopsWithoutAQuestion) {
    // Even with a terminal, Terminate stops without asking: nothing is written to standard error
    // and the transfer ends as a Break.
    env.inIsTerminal = true;
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        b.clock.At(1500, [&console] { console.Terminate(); });
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Read.........Break\nCommand......Abort\nSuccess : 0\nFailure : 1\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Production, TerminateDuringTheIdentificationSaysSo) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        // The identification reply is delayed so that Terminate at time 500 arrives before any
        // pass has started.
        b.programmer.Faults().Add(sim::Delayed({Exchange::Identify, 0}, 1'000'000));
        b.clock.At(500, [&console] { console.Terminate(); });
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "erase"});
    EXPECT_EQ(run.status, 1);
    // No pass lines are printed. The only output is a message on standard error naming the port
    // and the stage.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kvqor-cli: vA: stopped during the identification\n");
}

TEST_F(Production, ResultsThatCannotReachStandardOutputDoNotPass) {
    // A stream in a bad state fails every write. Identify succeeds on the wire but must still end
    // with status 1.
    env.out.setstate(std::ios::badbit);  // as a full disk leaves it
    const CliRun run = Run({"-p", "vA", "identify"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kvqor-cli: cannot write to standard output\n");
}

TEST_F(Production, CtrlCDuringAFuseReadCancelsIt) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        // The lock-read reply comes after the interrupt at 800. Without a terminal the stop is
        // taken at once and reported as a timeout.
        b.programmer.Faults().Add(sim::Delayed({Exchange::ReadLock, 0}, 1'200'000));
        b.clock.At(800, [&console] { console.Interrupt(); });
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89S8252", "fuse-read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).back(), "Read Lock Time-Out");
}

// ---- several programmers at once

TEST_F(Production, FourProgrammersOneFailingTheOthersPass) {
    env.ports["vC"].prepare = [](sim::Bench& b, Console&) {
        // vC gets a NAK with code 0140 on a Program exchange, while the other three ports run
        // clean.
        b.programmer.Faults().Add(sim::NakWith({Exchange::Program, 5}, "0140"));
    };
    const CliRun run =
        Run({"-p", "vA", "-p", "vB", "-p", "vC", "-p", "vD", "-d", "AT89C2051", "auto", kExample});
    EXPECT_EQ(run.status, 1);
    // Each "{}" marks where a port label goes at the start of a line after the first.
    const std::string passed =
        "Erase.........Pass\n{}Blank.........Pass\n{}Program.......Pass\n{}Verify........Pass\n"
        "{}Lock..........Pass\n{}Auto Program..Pass\n{}Success : 1\n{}Failure : 0\n";
    // This adds the label to the first line and replaces every "{}". For example,
    // "Erase...\n{}Blank" with "vA" becomes "vA: Erase...\nvA: Blank".
    auto tagged = [](std::string text, const std::string& label) {
        std::string out = label + ": ";
        for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
            text.replace(at, 2, label + ": ");
        return out + text;
    };
    // Each port's lines are grouped together, in -p order, not interleaved. The failing vC stops
    // after the abort.
    EXPECT_EQ(run.out, tagged(passed, "vA") + tagged(passed, "vB") +
                           "vC: Erase.........Pass\nvC: Blank.........Pass\nvC: Program..Fail:0140\n"
                           "vC: Command......Abort\nvC: Success : 0\nvC: Failure : 1\n" +
                           tagged(passed, "vD"));
    // The three clean ports each end their auto run with lock level 2 on chip "01".
    for (std::size_t port : {0u, 1u, 3u})
        EXPECT_EQ(BenchOf(port).programmer.Chip("01").LockLevel(), 2);
}

TEST_F(Production, RepeatRunsEveryProgrammerForEachEnter) {
    env.ports["vB"].prepare = [](sim::Bench& b, Console&) {
        sim::Fault second = sim::NakWith({Exchange::Erase, 0}, "");
        // skip = 1 lets the first matching erase through, so the fault hits vB's second erase.
        second.skip = 1;  // the second device in this socket fails
        b.programmer.Faults().Add(second);
    };
    env.operatorSteps = {Types(""), Types(""), Types("q")};
    const CliRun run = Run({"-p", "vA", "-p", "vB", "-d", "AT89C51", "--repeat", "erase"});
    EXPECT_EQ(run.status, 1);
    // For each Enter, vA runs and then vB. Success and failure counts are kept per port, and one
    // failure anywhere gives status 1.
    EXPECT_EQ(run.out,
              "vA: Erase.........Pass\nvA: Success : 1\nvA: Failure : 0\n"
              "vB: Erase.........Pass\nvB: Success : 1\nvB: Failure : 0\n"
              "vA: Erase.........Pass\nvA: Success : 2\nvA: Failure : 0\n"
              "vB: Erase.........Fail\nvB: Command......Abort\nvB: Success : 1\nvB: Failure : 1\n"
              "vA: Erase.........Pass\nvA: Success : 3\nvA: Failure : 0\n"
              "vB: Erase.........Pass\nvB: Success : 2\nvB: Failure : 1\n");
}

TEST_F(Production, SeveralSimulatedProgrammersAreToldApart) {
    // Two "sim" ports are numbered sim1 and sim2 in order, so their lines can be told apart.
    const CliRun run = Run({"-p", "sim", "-p", "sim", "identify"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "sim1: SM/03/0101\nsim2: SM/03/0101\n");
}

TEST_F(Production, ProgrammerMissingOnOnePortIsTheWorstStatus) {
    env.ports["vB"].prepare = [](sim::Bench& b, Console&) {
        // Silence on vB's identification means no programmer answers on that port. Status 3
        // outranks vA's 0.
        b.programmer.Faults().Add(sim::Silence({Exchange::Identify, 0}));
    };
    const CliRun run = Run({"-p", "vA", "-p", "vB", "-d", "AT89C51", "erase"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "vA: Erase.........Pass\nvA: Success : 1\nvA: Failure : 0\n");
    EXPECT_EQ(run.err, "kvqor-cli: vB: Hardware Not Found\n");
}

// ---- the terminal

TEST_F(Production, WithoutATerminalTheOutputHasNoControlCharacters) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        // The NAK code is four control characters: bell, escape, carriage return and line feed.
        b.programmer.Faults().Add(sim::NakWith({Exchange::Verify, 2}, "\x07\x1b\r\n"));
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "auto", kExample});
    EXPECT_EQ(run.status, 1);
    // Every character of the output must be a newline or printable ASCII.
    for (char c : run.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    // Each control character of the code is shown as '.', giving four dots.
    EXPECT_NE(run.out.find("Verify...Fail:....\n"), std::string::npos);
}

}  // namespace
}  // namespace kvqor::cli
