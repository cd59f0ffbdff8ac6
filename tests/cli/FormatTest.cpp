// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-cli with firmware files in every format: S-records, ELF and raw binaries programmed as
// Intel HEX is, 'read FILE' writing the format of the name, 'read -' and --format, and faulty
// files refused before anything is sent.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device/ImageFile.h"
#include "device/SRecord.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/VirtualEnvironment.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/ElfFile.h"

namespace kvqor::cli {
namespace {

using namespace test;
namespace fs = std::filesystem;
using kvqor::test::DataRecord;
using kvqor::test::ElfFile;
using kvqor::test::kElfMachine8051;

const fs::path kFixtures = KVQOR_SOURCE_DIR "/tests/device/fixtures";

struct ProgramCase {
    const char* name;
    // Arguments that begin with "@/" become paths in kFixtures.
    std::vector<std::string> args;  // after "-p vA -d AT90S2313 program"
    // A fixture file whose raw bytes are compared with the chip memory.
    const char* image;              // the bytes the chip must hold from 0000h
    // Expected standard error; a leading "@/" stands for the fixtures folder.
    std::string err;
};
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramsEveryFormat : public CliFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramsEveryFormat, TheBytesTheToolchainMade) {
    const ProgramCase& c = GetParam();
    std::vector<std::string> args{"-p", "vA", "-d", "AT90S2313", "program"};
    for (const std::string& a : c.args)
        args.push_back(a.rfind("@/", 0) == 0 ? (kFixtures / a.substr(2)).string() : a);
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Program.......Pass\n" + Counters(1, 0));
    std::string err = c.err;
    // Only the first "@/" in the expected text is replaced, which is enough for the single note
    // used here.
    if (const auto at = err.find("@/"); at != std::string::npos)
        err.replace(at, 2, kFixtures.string() + "/");
    EXPECT_EQ(run.err, err);
    const std::string image = ReadText(kFixtures / c.image);
    const auto& memory = BenchOf(0).programmer.Chip("06").Memory();
    // The chip may be larger than the image; only the image's length is compared, from address 0.
    ASSERT_LE(image.size(), memory.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

// BinaryByFormat forces bin on a .hex file, so the text of that file is itself the image, byte for
// byte.
const ProgramCase kProgramCases[] = {
    {"ElfLeavesOutItsEeprom",
     {"@/avrgcc_countavr_at90s2313.elf"},
     "avrgcc_countavr_at90s2313.bin",
     "kvqor-cli: note: EEPROM data in the file is not programmed: @/avrgcc_countavr_at90s2313.elf\n"},
    {"SRecords", {"@/srec_s37_lower.s37"}, "srec_s37_lower.bin", ""},
    {"BinaryByName", {"@/avrgcc_countavr_at90s2313.bin"}, "avrgcc_countavr_at90s2313.bin", ""},
    {"BinaryByFormat",
     {"--format", "bin", "@/avrgcc_blinkavr_at90s2313.hex"},
     "avrgcc_blinkavr_at90s2313.hex",
     ""},
};
INSTANTIATE_TEST_SUITE_P(Files, ProgramsEveryFormat, ::testing::ValuesIn(kProgramCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& p) { return p.param.name; });

TEST_F(CliFixture, ReadWritesTheFormatOfTheName) {
    const fs::path folder = TestFolder();
    for (const char* name : {"chip.s19", "chip.bin", "chip.hex"}) {
        // A fresh VirtualEnvironment for each name keeps the runs apart.
        VirtualEnvironment again;
        const std::string path = (folder / name).string();
        ASSERT_EQ(RunCli({"-p", "vA", "-d", "AT89C2051", "read", path}, again), ExitStatus::Passed)
            << again.err.str();
        const std::string text = ReadText(path);
        const ImageFormat format = SaveFormatFor(name);
        HexImage chip;
        chip.fill(0xFF);
        // The expected file is an all-FFh image up to 07FFh, written in the format SaveFormatFor
        // picks from the name.
        EXPECT_EQ(text, ImageText(format, chip, 0x07FF)) << name;
    }
}

TEST_F(CliFixture, ReadToStandardOutputPutsTheResultLinesOnStandardError) {
    const CliRun run = Run({"-p", "vA", "-d", "AT89C1051", "read", "-"});
    EXPECT_EQ(run.status, 0);
    HexImage chip;
    chip.fill(0xFF);
    EXPECT_EQ(run.out, ImageText(ImageFormat::IntelHex, chip, 0x03FF));
    // With "-" the image takes standard output, so the result lines and the checksum go to
    // standard error. FC00H fits a 16-bit sum of 1024 bytes of FFh: 1024 × 255 = 3FC00h.
    EXPECT_EQ(run.err, "Read..........Pass\n" + Counters(1, 0) + "Checksum : FC00H\n");

    VirtualEnvironment again;
    // --format srec replaces the Intel HEX written to standard output by default.
    EXPECT_EQ(RunCli({"-p", "vA", "-d", "AT89C1051", "--format", "srec", "read", "-"}, again),
              ExitStatus::Passed);
    EXPECT_EQ(again.out.str(), SRecordText(chip, 0x03FF));
}

struct InputCase {
    const char* name;
    // If content is empty, the file is read from kFixtures; otherwise it is written into a fresh
    // test folder.
    std::string file;  // a fixture, or a file written into the test's folder from `content`
    std::string content;
    std::vector<std::string> options;
    std::string err;  // the first line of standard error after "kvqor-cli: "; @/ is the file's folder
};
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultyFile : public CliFixture, public ::testing::WithParamInterface<InputCase> {};

TEST_P(FaultyFile, IsRefusedBeforeAnythingIsSent) {
    const InputCase& c = GetParam();
    fs::path folder = kFixtures;
    if (!c.content.empty()) {
        folder = TestFolder();
        // The temporary ofstream is closed at the end of this statement, so the file is complete
        // before the run reads it.
        std::ofstream(folder / c.file, std::ios::binary) << c.content;
    }
    // The case's options go before the fixed arguments, and the file path goes last.
    std::vector<std::string> args = c.options;
    for (const char* a : {"-p", "vA", "-d", "AT89C51", "program"})
        args.push_back(a);
    args.push_back((folder / c.file).string());
    // InFolder expands every "@/" in the expected text to whichever folder the file is in.
    ExpectRefusedBeforeAnyPort(Run(args), InFolder(c.err, folder));
}

// Keeps the first size bytes of a fixture, to make a file that is cut short.
std::string Truncated(const char* fixture, std::size_t size) {
    return ReadText(kFixtures / fixture).substr(0, size);
}

// Sixteen bytes per record, segment or block, so data placed at 1000h ends at 100Fh.
const std::vector<std::uint8_t> kSixteenAA(16, 0xAA);
const std::vector<std::uint8_t> kSixteen55(16, 0x55);

// In the first three cases the record at 1000h comes before the one at 0000h, so the end is judged
// by the highest address and not by the last record. A binary of 1001h bytes ends at 1000h.
// BinaryOver64K is 10001h = 65537 bytes, one more than the buffer.
const InputCase kInputCases[] = {
    // Data past AT89C51's end (0FFFh) ahead of data inside it, in every format.
    {"IntelHexPastThePartBeforeALowerRecord",
     "high.hex",
     DataRecord(0x1000, kSixteenAA) + "\r\n" + DataRecord(0x0000, kSixteen55) + "\r\n:00000001FF\r\n",
     {},
     "End Buffer Over End Device: @/high.hex ends at 100FH, AT89C51 at 0FFFH"},
    {"SRecordPastThePartBeforeALowerRecord",
     "high.s19",
     "S1131000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA3C\r\nS1130000555555555555555555555555555555559C\r\n"
     "S9030000FC\r\n",
     {},
     "End Buffer Over End Device: @/high.s19 ends at 100FH, AT89C51 at 0FFFH"},
    {"ElfSegmentPastThePartBeforeALowerOne",
     "high.elf",
     ElfFile({{0x1000, kSixteenAA}, {0x0000, kSixteen55}}, kElfMachine8051),
     {},
     "End Buffer Over End Device: @/high.elf ends at 100FH, AT89C51 at 0FFFH"},
    {"BinaryPastThePart",
     "high.bin",
     std::string(0x1001, '\x01'),
     {},
     "End Buffer Over End Device: @/high.bin ends at 1000H, AT89C51 at 0FFFH"},
    {"SRecordWrongChecksum",
     "x.s19",
     "S1070000010203040E\r\n",
     {},
     "1 Record With Wrong Checksum: @/x.s19 line 1"},
    {"SRecordWrongCount",
     "x.s19",
     "S107000001020304EE\r\nS5030002FA\r\n",
     {},
     "Format S-Record...Error: @/x.s19: line 2: the record count is not the number of data records "
     "before it (1)"},
    {"SRecordCountCarryingData",
     "x.s19",
     "S107000001020304EE\r\nS5040001AA50\r\n",
     {},
     "Format S-Record...Error: @/x.s19: line 2: a record count that carries data"},
    {"SRecordAfterTheEndRecord",
     "x.s19",
     "S107000001020304EE\r\nS9030000FC\r\nS107001001020304DE\r\n",
     {},
     "Format S-Record...Error: @/x.s19: line 3 follows the end record (S7, S8 or S9)"},
    {"IntelHexCutInARecord",
     "cut.hex",
     ":0400000001020304F2\r\n:0E00B",
     {},
     "1 Record Cut Short, Not Loaded: @/cut.hex line 2"},
    {"SRecordAboveFFFF",
     "srec_above64k.s28",
     "",
     {},
     "Data Over FFFFH In Line 2: @/srec_above64k.s28: the code memory ends at FFFFh"},
    {"ElfOfTheWrongClass",
     "objcopy_elf64.elf",
     "",
     {},
     "Format ELF...Error: @/objcopy_elf64.elf: a 64-bit ELF file; the toolchains for these chips write "
     "32-bit files"},
    {"ElfOfTheWrongByteOrder",
     "objcopy_elf32_big.elf",
     "",
     {},
     "Format ELF...Error: @/objcopy_elf32_big.elf: a big-endian ELF file; the toolchains for these chips "
     "write little-endian files"},
    {"TruncatedElf",
     "cut.elf",
     Truncated("avrgcc_countavr_at90s2313.elf", 0x100),
     {},
     "Format ELF...Error: @/cut.elf: truncated: the file ends inside the section headers"},
    {"BinaryOver64K",
     "big.bin",
     std::string(0x10001, '\x01'),
     {},
     "Binary File Over 64K: @/big.bin: 65537 bytes; the buffer holds 65536"},
    {"TextOfNoFormat",
     "notes.txt",
     "Notes about the board\n",
     {},
     "Unknown File Format: @/notes.txt: " + std::string(kExpectedFormats)},
    {"SRecordsForcedAsIntelHex",
     "srec_s19_hole_crlf.s19",
     "",
     {"--format", "ihex"},
     "Format Intel-Hex...Error: @/srec_s19_hole_crlf.s19 line 1"},
    {"UnknownFormatName",
     "srec_s19_hole_crlf.s19",
     "",
     {"--format", "elf"},
     "option --format takes ihex, srec or bin, not 'elf'"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FaultyFile, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase>& p) { return p.param.name; });

// A firmware FIFO whose writer stays silent, or a device that never ends: refused at once, unread.
TEST_F(CliFixture, FirmwareThatIsNoRegularFileIsRefused) {
    const fs::path fifo = TestFolder() / "pipe.hex";
    // mkfifo must succeed, since the rest of the test depends on the FIFO existing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening the FIFO read-write returns at once and keeps a writer present that never
    // writes. A reader would then wait forever, so the test can only finish if the tool refuses
    // the file without reading it.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    for (const auto& [path, kind] : {std::pair<std::string, std::string>{fifo.string(), "a FIFO"},
                                     {"/dev/zero", "a character device"}}) {
        VirtualEnvironment e;
        EXPECT_EQ(RunCli({"-p", "vA", "-d", "AT89C51", "program", path}, e), ExitStatus::BadInput);
        const std::string err = e.err.str();
        // Only the first line of standard error is compared.
        EXPECT_EQ(err.substr(0, err.find('\n')),
                  "kvqor-cli: Open File Error!!!: " + path + ": not a regular file (" + kind + ")");
        // No port was started, so the refusal came before any device was touched.
        EXPECT_EQ(e.portsStarted, 0u);
    }
    ::close(writer);
}

TEST_F(CliFixture, FormatAndStandardOutputOnlyWhereTheyMeanSomething) {
    // Three misuses: --format with a command that takes no file, program reading "-", and --json
    // together with "read -", where both would use standard output.
    for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-p", "vA", "-d", "AT89C51", "--format", "bin", "erase"},
              "--format is for a command with a FILE"},
             {{"-p", "vA", "-d", "AT89C51", "program", "-"},
              "program reads a FILE by name; only 'read -' writes to standard output"},
             {{"-p", "vA", "-d", "AT89C51", "--json", "read", "-"},
              "read - writes the image to standard output, where --json would go"}}) {
        VirtualEnvironment again;
        EXPECT_EQ(RunCli(args, again), ExitStatus::BadInput);
        EXPECT_EQ(again.err.str().substr(0, again.err.str().find('\n')), "kvqor-cli: " + err);
    }
}

}  // namespace
}  // namespace kvqor::cli
