// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-cli with serial numbers and the pass record, in-process on virtual clocks: the number in
// each chip, numbers given back, refusals before anything is sent, every column of a row, and the
// history command.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "production/PassDatabase.h"
#include "production/ProductionLine.h"
#include "production/Sha256.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/VirtualEnvironment.h"
#include "tests/support/Ok.h"

namespace kvqor::cli {
namespace {

using sim::Exchange;
using namespace test;
namespace fs = std::filesystem;

class PassRecord : public FolderCliFixture {
protected:
    // Reads every row of the folder's passes.db through a query with an empty filter. EXPECT
    // rather than ASSERT is used because gtest's ASSERT needs a void function; on failure it
    // returns no rows, so the caller's size checks fail instead of reading a bad value.
    std::vector<production::PassRow> Rows() {
        production::PassDatabase db;
        EXPECT_TRUE(kvqor::test::Ok(db.OpenForReading(In("passes.db"))));
        auto rows = db.Query({});
        EXPECT_TRUE(kvqor::test::Ok(rows));
        return rows ? std::move(*rows) : std::vector<production::PassRow>{};
    }
    // The field 7F0h as BCD in two bytes, as the chip in port `port` holds it.
    std::string ChipField(std::size_t port) {
        // Memory of chip "01" on the bench behind the port at index `port`, so runs on several
        // ports can be checked one by one.
        const auto& memory = BenchOf(port).programmer.Chip("01").Memory();
        char text[8];
        // Each byte is printed as two hex digits. With BCD the hex digits are the decimal digits:
        // 19h 98h becomes "1998". Eight chars hold the four digits and the terminator.
        std::snprintf(text, sizeof text, "%02X%02X", memory[0x7F0], memory[0x7F1]);
        return text;
    }
    // A fresh environment, as a new run of the program with new chips.
    CliRun RunAgain(const std::vector<std::string>& args) {
        // Empties the shared output streams so that run.out and run.err hold only this run's text;
        // otherwise Lines(run.out).back() and the error searches would also see earlier runs.
        env.out.str("");
        env.err.str("");
        return Run(args);
    }
};

// Each run is a new program with new chips. Only serial.state carries the counter from one run to
// the next, so 1998, 1999 and 2000 come out in turn.
TEST_F(PassRecord, EachChipGetsTheNextNumberAcrossRuns) {
    const std::vector<std::string> args = {"-p",
                                           "vA",
                                           "-d",
                                           "AT89C2051",
                                           "--serial",
                                           "7F0h,1998,bytes=2,format=bcd",
                                           "--serial-state",
                                           In("serial.state"),
                                           "auto",
                                           kExample};
    // 1998 in BCD in two bytes is 19h 98h at 7F0h/7F1h, which ChipField reads back as "1998".
    for (const char* expected : {"1998", "1999", "2000"}) {
        const CliRun run = RunAgain(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.out).back(), std::string("Serial : ") + expected);
        EXPECT_EQ(ChipField(0), expected);
    }
    // After three passes the next number is 2001. The "free" line is empty because no number was
    // given back.
    EXPECT_EQ(ReadText(folder / "serial.state"), "next 2001\nfree\n");
}

// Three runs on one state file. One fails in program, one is interrupted, one passes. Each of the
// first two gives 500 back, so all three print "Serial : 500".
TEST_F(PassRecord, FailedAndStoppedPassesGiveTheirNumberBack) {
    const std::vector<std::string> args = {"-p",
                                           "vA",
                                           "-d",
                                           "AT89C2051",
                                           "--serial",
                                           "7F0h,500,format=be,bytes=2",
                                           "--serial-state",
                                           In("serial.state"),
                                           "--db",
                                           In("passes.db"),
                                           "auto",
                                           kExample};
    // prepare runs on the bench before the pass. Here it adds a NAK with report 0047 to a Program
    // exchange so the first run fails during programming.
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        // Refused before the field's block: the chip cannot carry the number.
        b.programmer.Faults().Add(sim::NakWith({Exchange::Program, 1}, "0047"));
    };
    CliRun run = RunAgain(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).back(), "Serial : 500");

    // Interrupts the console at 1500 on the bench's virtual clock, which stops the pass partway.
    env.ports["vA"].prepare = [](sim::Bench& b, Console& console) {
        b.clock.At(1500, [&console] { console.Interrupt(); });
    };
    run = RunAgain(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).back(), "Serial : 500");

    // Clearing prepare lets the third run go through without faults.
    env.ports["vA"].prepare = nullptr;
    run = RunAgain(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).back(), "Serial : 500");
    const auto& memory = BenchOf(0).programmer.Chip("01").Memory();
    // 500 is 01F4h, so format=be puts 01h at 7F0h and F4h at 7F1h.
    EXPECT_EQ(memory[0x7F0], 0x01);
    EXPECT_EQ(memory[0x7F1], 0xF4);

    // Each row becomes "result serial step". The failed and stopped rows have an empty serial,
    // which gives the double space; the passing row has an empty step.
    std::vector<std::string> results;
    for (const auto& row : Rows())
        results.push_back(row.result + " " + row.serial + " " + row.step);
    // Rows name a number only where the chip may carry it.
    EXPECT_EQ(results, (std::vector<std::string>{"fail  program", "stop  program", "pass 500 "}));
}

// Three ports in one run, with no state file, start counting at 7. The numbers must be 7, 8 and 9
// in some order, with no repeats.
TEST_F(PassRecord, SeveralProgrammersNeverShareANumber) {
    const CliRun run = Run({"--json", "-p", "vA", "-p", "vB", "-p", "vC", "-d", "AT89C2051", "--serial",
                            "7F0h,7,bytes=2,format=bcd", "--db", In("passes.db"), "auto", kExample});
    ASSERT_EQ(run.status, 0) << run.err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    std::set<std::string> seen;
    for (int port = 0; port < 3; ++port) {
        const QJsonObject pass =
            doc.object()["ports"].toArray()[port].toObject()["passes"].toArray()[0].toObject();
        // In this JSON the serial is a number, so toInt reads it; the history JSON further down
        // holds serials as strings.
        const int serial = pass["serial"].toInt();
        EXPECT_TRUE(pass["recorded"].toBool());
        EXPECT_GE(serial, 7);
        EXPECT_LE(serial, 9);
        // In BCD, 7 over two bytes is 00h 07h, which reads back as "0007". Prefixing "000" only
        // works because every serial here is a single digit.
        EXPECT_EQ(ChipField(static_cast<std::size_t>(port)), "000" + std::to_string(serial));
        seen.insert(std::to_string(serial));
    }
    // Three distinct entries in the set shows that no two ports got the same number.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Rows().size(), 3u);
}

// One refusal case. `name` names the test instance, `options` go between the device and the
// command, and `says` is text that must appear in stderr.
struct Refusal {
    const char* name;
    std::vector<std::string> options;
    const char* says;
};

// Makes gtest print a case by its name instead of dumping its bytes.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class SerialRefused : public CliFixture, public ::testing::WithParamInterface<Refusal> {};

// Every case must stop with status 2 before any port is started. That means the options are
// checked before the bench is touched.
TEST_P(SerialRefused, BeforeAnythingIsSent) {
    std::vector<std::string> args = {"-p", "vA", "-d", "AT89C2051"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    // The command and the image always come after the options under test.
    args.insert(args.end(), {"auto", kExample});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(env.portsStarted, 0u);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

// Worked limits: 256 needs nine bits, so it cannot fit one byte. 0x800 is the first address after
// the part's last address, 07FFH. A lease of 0 gets the same message as a lease that is not a
// number. The last lambda turns each case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Options, SerialRefused,
    ::testing::Values(
        Refusal{"NumberDoesNotFit", {"--serial", "7F0h,256,bytes=1"}, "does not fit in 1 byte"},
        Refusal{"FieldAcrossThePartsEnd", {"--serial", "7FEh,1"}, "past the part's end 07FFH"},
        Refusal{"FieldBeyondThePart", {"--serial", "0x800,1"}, "beyond the part's end 07FFH"},
        Refusal{"BadFormat", {"--serial", "7F0h,1,format=hex"}, "le, be, bcd or ascii"},
        Refusal{"StateWithoutSerial", {"--serial-state", "x.state"}, "--serial-state needs --serial"},
        Refusal{"PoolWithoutSerial", {"--serial-pool", "line"}, "--serial-pool needs --serial"},
        Refusal{"PoolAndStateFile",
                {"--serial", "7F0h,1", "--serial-pool", "line", "--serial-state", "x.state"},
                "--serial-pool or --serial-state, not both"},
        Refusal{"PoolWithoutServer",
                {"--serial", "7F0h,1", "--serial-pool", "line"},
                "--serial-pool needs --central"},
        Refusal{"LeaseNotANumber", {"--serial-lease", "ten"}, "--serial-lease takes a number"},
        Refusal{"LeaseOfNone", {"--serial-lease", "0"}, "--serial-lease takes a number"},
        Refusal{"CentralWithoutDb", {"--central", "host=line-db"}, "--central needs --db FILE"},
        Refusal{"StationWithoutDb",
                {"--station", "bench-2"},
                "--station and --operator name the rows of --db FILE"},
        Refusal{"CentralWaitWithoutCentral",
                {"--db", "x.db", "--central-wait", "3"},
                "--central-wait needs --central"},
        Refusal{"CentralWaitNotANumber",
                {"--db", "x.db", "--central", "host=h", "--central-wait", "soon"},
                "--central-wait takes a number of seconds, not 'soon'"},
        Refusal{"UnreadableConnectionString",
                {"--db", "/nonexistent/folder/passes.db", "--central", "host=h password='S3cret"},
                "--central: cannot read the connection string"},
        Refusal{"DatabaseInAMissingFolder",
                {"--db", "/nonexistent/folder/passes.db"},
                "cannot open the pass record"},
        Refusal{"DatabaseThatIsNotARegularFile",
                {"--db", "/dev/null"},
                "cannot open the pass record /dev/null: not a regular file"}),
    [](const auto& param) { return std::string(param.param.name); });

// erase writes no code, so --serial is refused with status 2. It only applies to program, verify
// and auto.
TEST_F(PassRecord, SerialIsRefusedForCommandsThatWriteNoCode) {
    const CliRun run = Run({"-p", "vA", "-d", "AT89C51", "--serial", "0,1", "erase"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--serial is for program, verify and auto"), std::string::npos) << run.err;
}

// The timestamps before and after use the same fixed-width ISO format as the row. Because
// fixed-width ISO strings sort in time order, plain string comparison places the row's times
// between them.
TEST_F(PassRecord, EveryColumnOfARow) {
    const auto before = production::IsoUtcMillis(std::chrono::system_clock::now());
    const CliRun run = Run(
        {"-p", "vA", "-d", "AT89C2051", "--serial", "7F0h,42", "--db", In("passes.db"), "auto", kExample});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto after = production::IsoUtcMillis(std::chrono::system_clock::now());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const production::PassRow& r = rows[0];
    // UTC with milliseconds, for example 2000-01-01T00:00:00.000Z.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(r.started_at, iso)) << r.started_at;
    EXPECT_TRUE(std::regex_match(r.finished_at, iso)) << r.finished_at;
    EXPECT_LE(before, r.started_at);
    EXPECT_LE(r.started_at, r.finished_at);
    EXPECT_LE(r.finished_at, after);
    // With no --station given, the row names this host.
    EXPECT_EQ(r.station, production::HostName());
    EXPECT_EQ(r.port, "vA");
    EXPECT_EQ(r.port_id, "");  // a simulated line has no by-id name
    EXPECT_EQ(r.programmer, "SM/03/0101");
    EXPECT_EQ(r.part, "AT89C2051");
    EXPECT_EQ(r.operation, "auto");
    EXPECT_EQ(r.file, kExample);
    const auto digest = production::Sha256OfFile(kExample);
    ASSERT_TRUE(kvqor::test::Ok(digest));
    // The row's digest must equal the SHA-256 of the image file's bytes.
    EXPECT_EQ(r.file_sha256, *digest);
    EXPECT_EQ(r.checksum, "8538H");
    EXPECT_EQ(r.serial, "42");
    EXPECT_EQ(r.result, "pass");
    // A passing row leaves step and report empty.
    EXPECT_EQ(r.step, "");
    EXPECT_EQ(r.report, "");
    EXPECT_EQ(r.kvqor_version, KVQOR_VERSION);
}

// With --on-change reload, a change to the image between chips makes the next pass use the new
// content. The row for each pass must carry that pass's digest and checksum.
TEST_F(PassRecord, RowsAfterAReloadNameTheNewImage) {
    const fs::path file = folder / "firmware.hex";
    fs::copy_file(kExample, file);
    const std::string avr = KVQOR_SOURCE_DIR "/tests/device/fixtures/avrgcc_blinkavr_at90s2313.hex";
    // The firmware is rebuilt before the second chip.
    env.operatorSteps = {Types("", [&] { fs::copy_file(avr, file, fs::copy_options::overwrite_existing); }),
                         Types("q")};
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "--repeat", "--on-change", "reload", "--db",
                            In("passes.db"), "--log", In("passes.csv"), "auto", file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    const auto logRows = Lines(ReadText(folder / "passes.csv"));
    // The CSV log has one header line plus one line per pass.
    ASSERT_EQ(logRows.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto digest = production::Sha256OfFile(i == 0 ? kExample : avr);
        ASSERT_TRUE(kvqor::test::Ok(digest));
        EXPECT_EQ(rows[i].file_sha256, *digest) << i;
        // The pass log and the pass record agree on the checksum of every pass.
        EXPECT_NE(logRows[i + 1].find("," + rows[i].checksum + ",pass,"), std::string::npos)
            << logRows[i + 1];
    }
    EXPECT_EQ(rows[0].checksum, "8538H");
    // The second pass used a different image, so its checksum must differ from 8538H.
    EXPECT_NE(rows[1].checksum, rows[0].checksum);
}

// A NAK with report E013 on a Program exchange fails the pass. The row names the step and joins
// the report lines with "; ". The serial stays empty because no --serial was given.
TEST_F(PassRecord, FailedRowNamesTheStepAndTheReport) {
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        b.programmer.Faults().Add(sim::NakWith({Exchange::Program, 2}, "E013"));
    };
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "--db", In("passes.db"), "auto", kExample});
    EXPECT_EQ(run.status, 1);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "fail");
    EXPECT_EQ(rows[0].step, "program");
    EXPECT_EQ(rows[0].report, "Program..Fail:E013; Command......Abort");
    EXPECT_EQ(rows[0].serial, "");
}

// fuse-write takes no image but still records one row.
TEST_F(PassRecord, FuseWriteIsRecorded) {
    const CliRun run =
        Run({"-p", "vA", "-d", "AT89S8252", "--db", In("passes.db"), "--fuse2", "disable", "fuse-write"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].operation, "fuse-write");
    EXPECT_EQ(rows[0].result, "pass");
}

// A database with user_version 1 and no passes table is refused with status 2 before any port
// starts. The full file contents are compared afterwards to show nothing was written to it.
TEST_F(PassRecord, ForeignDatabaseIsRefusedBeforeAnythingIsSent) {
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(In("passes.db").c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    const std::string before = ReadText(folder / "passes.db");
    const CliRun run = Run({"-p", "vA", "-d", "AT89C2051", "--db", In("passes.db"), "auto", kExample});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(env.portsStarted, 0u);
    EXPECT_NE(run.err.find("not a kvqor pass record: it has no passes table"), std::string::npos) << run.err;
    // The comparison is on the whole file's bytes, not just on whether the file still exists.
    EXPECT_TRUE(ReadText(folder / "passes.db") == before);
}

// sync over the same foreign file. The count of rows waiting is unknown, so it is reported as "not
// counted" in text and as null in JSON, never as 0.
TEST_F(PassRecord, SyncOfARecordThatCannotBeReadNeverSaysNothingWaits) {
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(In("passes.db").c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    // The record is read before the server is looked for: nothing goes on the network.
    const std::vector<std::string> sync{"sync", "--db", In("passes.db"), "--central",
                                        "host=127.0.0.1 port=9"};
    CliRun run = Run(sync);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Central record : 0 sent, waiting not counted"), std::string::npos) << run.out;
    std::vector<std::string> json = sync;
    json.push_back("--json");
    run = RunAgain(json);
    EXPECT_NE(run.out.find("\"waiting\": null"), std::string::npos) << run.out;
}

// A file system of its own, mounted read-only: needs the right to mount (root in a container).
TEST_F(PassRecord, ReadOnlyFileSystemIsRefusedBeforeAnythingIsSent) {
    const fs::path mountPoint = folder / "ro";
    fs::create_directories(mountPoint);
    // Without the right to mount, the test is skipped rather than failed.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        // A valid record is made while the mount is still writable. The inner scope closes it
        // before the remount.
        production::PassDatabase db;
        ASSERT_TRUE(kvqor::test::Ok(db.Open((mountPoint / "passes.db").string())));
    }
    // Both the existing record and a new file on the read-only mount must be refused before any
    // port starts.
    const bool readOnly = ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (readOnly) {
        for (const char* name : {"passes.db", "new.db"}) {
            const CliRun run = RunAgain(
                {"-p", "vA", "-d", "AT89C2051", "--db", (mountPoint / name).string(), "auto", kExample});
            EXPECT_EQ(run.status, 2) << name;
            EXPECT_EQ(env.portsStarted, 0u) << name;
            EXPECT_NE(run.err.find("cannot open the pass record " + (mountPoint / name).string()),
                      std::string::npos)
                << run.err;
        }
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    if (!readOnly)
        GTEST_SKIP() << "cannot remount read-only here";
}

// A state file that cannot be used safely stops the run before any port is opened, with its
// reason; one held by another process past the bound is not bad input but a busy resource.
TEST_F(PassRecord, UnusableStateFileIsRefusedBeforeAnyPort) {
    // A FIFO and /dev/zero are not regular files, "two-next" has two next lines, and "held" is
    // fine but its lock file held.lock is locked below.
    ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0644), 0);
    std::ofstream(In("two-next")) << "next 10\nnext 5\nfree\n";
    std::ofstream(In("held")) << "next 10\nfree\n";
    const int holder = ::open(In("held.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    // This process holds an exclusive flock on held.lock and writes its PID into it, so the
    // refusal can name the holder.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string pid = std::to_string(::getpid());
    ASSERT_EQ(::write(holder, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));

    // portsStarted is reset before each run, so each check covers only that run.
    auto run = [&](const std::string& state) {
        env.portsStarted = 0;
        return RunAgain({"-p", "vA", "-d", "AT89C2051", "--serial", "7F0h,10", "--serial-state", state,
                         "auto", kExample});
    };
    CliRun refused = run(In("fifo"));
    ExpectRefusedBeforeAnyPort(refused,
                               "cannot read the serial state file " + In("fifo") + ": not a regular file");
    refused = run("/dev/zero");
    ExpectRefusedBeforeAnyPort(refused, "cannot read the serial state file /dev/zero: not a regular file");
    refused = run(In("two-next"));
    ExpectRefusedBeforeAnyPort(
        refused, "the serial state file " + In("two-next") + " is inconsistent: more than one 'next' line");

    // A held lock is a busy resource, not bad input: status 3, not 2. There is one note on
    // entering the wait and one line on giving up after 0.3 s.
    const CliRun held = run(In("held"));
    EXPECT_EQ(held.status, 3);
    EXPECT_EQ(env.portsStarted, 0u);
    const auto lines = Lines(held.err);
    ASSERT_EQ(lines.size(), 2u) << held.err;
    EXPECT_EQ(lines[0], "kvqor-cli: note: waiting for the lock " + In("held.lock") +
                            " of the serial state file (held by process " + pid + ")");
    EXPECT_EQ(lines[1], "kvqor-cli: cannot lock the serial state file " + In("held") +
                            ": gave up after 0.3 s waiting for its lock " + In("held.lock") +
                            " (held by process " + pid + ")");
    ::close(holder);
    // Once close releases the flock, the same state file works and the pass succeeds.
    EXPECT_EQ(run(In("held")).status, 0);
}

// The example's code starts at 0000h: a number there would replace it.
TEST_F(PassRecord, SerialOverCodeIsRefusedUnlessAskedFor) {
    // The field at 0002H..0003H overlaps the example image, which holds 06H at 0002H.
    const std::vector<std::string> args = {
        "-p", "vA", "-d", "AT89C2051", "--serial", "2h,1000,bytes=2,format=be", "auto", kExample};
    ExpectRefusedBeforeAnyPort(Run(args),
                               "the serial number field 0002H..0003H lies over bytes the image uses "
                               "(0002H holds 06H); --serial-over-code puts it there all the same");
    std::vector<std::string> onPurpose = args;
    // With --serial-over-code, 1000 = 03E8h, big-endian, replaces the code bytes: 03h at 0002H and
    // E8h at 0003H.
    onPurpose.insert(onPurpose.begin(), "--serial-over-code");
    const CliRun run = RunAgain(onPurpose);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto& memory = BenchOf(0).programmer.Chip("01").Memory();
    EXPECT_EQ(memory[2], 0x03);
    EXPECT_EQ(memory[3], 0xE8);
}

TEST_F(PassRecord, HistoryFiltersAndFormats) {
    // Three runs share one state file that starts at 10. The first passes with 10. The second
    // fails Verify with report 0001 after programming 11, so 11 is spent rather than given back.
    // The third passes with 12.
    const std::vector<std::string> args = {"-p",
                                           "vA",
                                           "-d",
                                           "AT89C2051",
                                           "--serial",
                                           "7F0h,10",
                                           "--serial-state",
                                           In("serial.state"),
                                           "--db",
                                           In("passes.db"),
                                           "auto",
                                           kExample};
    ASSERT_EQ(RunAgain(args).status, 0);
    env.ports["vA"].prepare = [](sim::Bench& b, Console&) {
        b.programmer.Faults().Add(sim::NakWith({Exchange::Verify, 0}, "0001"));
    };
    ASSERT_EQ(RunAgain(args).status, 1);
    env.ports["vA"].prepare = nullptr;
    ASSERT_EQ(RunAgain(args).status, 0);  // 12: the chip that failed Verify was programmed with 11

    // The default text form gives one line per row, oldest first here, and marks a number that
    // failed after programming as "(spent)".
    CliRun run = RunAgain({"history", "--db", In("passes.db")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("  pass  10  AT89C2051  auto  vA  "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  fail  11 (spent)  "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("verify: Verify...Fail:0001"), std::string::npos) << lines[1];

    // Filtering on serial 11 as CSV gives a header plus one row. The trailing \r shows the rows
    // end in CR LF.
    run = RunAgain({"history", "--db", In("passes.db"), "--serial", "11", "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto csv = Lines(run.out);
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(
        csv[0],
        "started_at,finished_at,station,port,port_id,programmer,part,operation,file,file_sha256,checksum,"
        "serial,result,step,report,kvqor_version,operator,job,job_sha256\r");
    EXPECT_NE(csv[1].find(",11,fail,verify,"), std::string::npos) << csv[1];

    // --result pass leaves the two passing rows. Here the serials are JSON strings.
    run = RunAgain({"history", "--db", In("passes.db"), "--result", "pass", "--json"});
    QJsonParseError error{};
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["serial"].toString(), "10");
    EXPECT_EQ(rows[1].toObject()["serial"].toString(), "12");
    EXPECT_EQ(rows[1].toObject()["part"].toString(), "AT89C2051");

    // A --since in the future gives empty output with status 0. Both "YYYY-MM-DD HH:MM" and the
    // full ISO form are accepted. "yesterday" is refused with status 2, and so is a missing
    // database, whose message names the record.
    run = RunAgain({"history", "--db", In("passes.db"), "--since", "2999-01-01 08:00"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    run = RunAgain({"history", "--db", In("passes.db"), "--since", "2000-01-01T00:00:00.000Z"});
    EXPECT_EQ(Lines(run.out).size(), 3u);
    run = RunAgain({"history", "--db", In("passes.db"), "--since", "yesterday"});
    EXPECT_EQ(run.status, 2);
    run = RunAgain({"history", "--db", In("none.db")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read the pass record"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kvqor::cli
