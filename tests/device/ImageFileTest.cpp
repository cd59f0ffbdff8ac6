// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the code buffer in every firmware format through the workspace: files made
// by real toolchains (scripts/make-fixtures.sh), files refused whole, and round trips.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "device/ElfImage.h"
#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/ElfFile.h"

namespace kvqor {
namespace {

using test::TempFolder;

const std::filesystem::path kFixtures = KVQOR_DEVICE_FIXTURES;
// The leftOut text expected when an ELF file also holds EEPROM content.
const std::string kEeprom = "EEPROM data in the file is not programmed";

// The expected buffer for a binary: its bytes from 0000h, with FFh after them.
HexImage ImageOfBinary(const std::string& binary) {
    HexImage image = test::Filled(0xFF);
    std::copy(binary.begin(), binary.end(), image.begin());
    return image;
}

struct FixtureCase {
    const char* file;
    // leftOut is the report's note on content that was not loaded, or empty.
    const char* binary;  // the image srec_cat or avr-objcopy made of it
    ImageFormat format;
    std::string leftOut;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class ToolchainImage : public ::testing::TestWithParam<FixtureCase> {};

// A fresh Workspace buffer is all zeros. Matching an FFh-padded image therefore shows a load sets
// every byte the file leaves out to FFh.
TEST_P(ToolchainImage, LoadsTheBytesTheToolchainSees) {
    const FixtureCase& c = GetParam();
    Workspace ws;
    const LoadReport report = ws.OpenImageFile(kFixtures / c.file, c.file);
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(report.format, c.format);
    EXPECT_EQ(report.badChecksums, 0u);
    EXPECT_EQ(report.leftOut, c.leftOut);
    // A clean fixture gives no notice at all, not even a warning.
    EXPECT_TRUE(report.notices.empty());
    EXPECT_TRUE(ws.Buffer.FileLoaded);
    const std::string binary = test::ReadWholeFile(kFixtures / c.binary);
    ASSERT_FALSE(binary.empty());
    EXPECT_TRUE(test::SameImage(ImageOfBinary(binary), ws.Buffer.HexBuffer));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolchainImage,
    ::testing::Values(
        FixtureCase{"srec_s19_hole_crlf.s19", "srec_s19_hole_crlf.bin", ImageFormat::SRecord, ""},
        FixtureCase{"srec_s28_top.s28", "srec_s28_top.bin", ImageFormat::SRecord, ""},
        FixtureCase{"srec_s37_lower.s37", "srec_s37_lower.bin", ImageFormat::SRecord, ""},
        FixtureCase{"avrgcc_countavr_at90s2313.elf", "avrgcc_countavr_at90s2313.bin", ImageFormat::Elf,
                    kEeprom},
        FixtureCase{"avrgcc_countavr_at90s2313.bin", "avrgcc_countavr_at90s2313.bin", ImageFormat::Binary,
                    ""},
        FixtureCase{"sdcc_blink51_at89c2051.hex", "sdcc_blink51_at89c2051.bin", ImageFormat::IntelHex, ""}),
    [](const ::testing::TestParamInfo<FixtureCase>& p) {
        // gtest allows only letters, digits and underscores in case names, so the file name's dots
        // become underscores.
        std::string name = p.param.file;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ElfImage, CodeThenInitialisedDataEndsTheBuffer) {
    // The data the start-up code copies to RAM sits in flash right after the code: the buffer
    // ends with it, as it ends in the Intel HEX file avr-objcopy writes.
    Workspace ws;
    ws.OpenImageFile(kFixtures / "avrgcc_countavr_at90s2313.elf", "count.elf");
    const std::size_t size = test::ReadWholeFile(kFixtures / "avrgcc_countavr_at90s2313.bin").size();
    // The buffer end is the last loaded address: a binary of n bytes from 0000h ends at n − 1.
    EXPECT_EQ(ws.Buffer.BufferEndAddr, size - 1);
}

TEST(ElfImage, ACutFileIsRefusedWhereverItIsCut) {
    const std::string whole = test::ReadWholeFile(kFixtures / "avrgcc_countavr_at90s2313.elf");
    ASSERT_GT(whole.size(), 100u);
    // Every prefix of the file, from empty up to one byte short, must be refused.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        HexImage image = test::Filled(0xFF);
        const Result<ElfContent> result = ReadElf(std::string_view(whole).substr(0, size), image);
        ASSERT_FALSE(result) << "cut at " << size;
        const std::string& why = result.Failure().message;
        // Below 4 bytes the ELF magic number cannot even be checked, so the message is something
        // other than "truncated". From 4 bytes on, the message must say truncated.
        EXPECT_EQ(why.find("truncated") == std::string::npos, size < 4) << why;
    }
}

// Everything a refused load must leave alone.
struct Snapshot {
    // The image, end and loaded flag, plus the Buffer_End and Buffer_Sum texts as shown.
    HexImage image;
    std::uint16_t end;
    bool loaded;
    std::string bufferEnd, bufferSum;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Workspace& ws) {
    return {ws.Buffer.HexBuffer, ws.Buffer.BufferEndAddr, ws.Buffer.FileLoaded, ws.Buffer_End(),
            ws.Buffer_Sum()};
}

struct RefusedCase {
    const char* name;
    std::string file;     // a fixture, or a name in a scratch folder for `content`
    std::string content;  // written when not empty
    std::string title;    // the first line of the error box
    std::string detail;   // part of the second line, after the file's path
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::string SRecordWithAFaultyLine() {
    return "S1070000010203"
           "04EE\r\nS1070004050607\r\n";
}

class RefusedFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, NamesTheFileAndChangesNothing) {
    const RefusedCase& c = GetParam();
    TempFolder folder;
    std::filesystem::path path = kFixtures / c.file;
    if (!c.content.empty()) {
        // Cases with content write a scratch file. Otherwise the fixture is read in place.
        path = folder / c.file;
        test::WriteWholeFile(path, c.content);
    }
    Workspace ws;
    ws.SelectDeviceChange(0);
    ws.Buffer.HexBuffer.fill(0x5A);
    // Puts a real sum into Buffer_Sum first, so the snapshot holds a shown value that a refused
    // load must keep.
    ws.ShowBufferSum(ws.DeviceEnd());
    const Snapshot before = Take(ws);

    const LoadReport report = ws.OpenImageFile(path, c.file);
    EXPECT_EQ(report.outcome, LoadOutcome::Refused);
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_EQ(report.notices[0].kind, Notice::Kind::Error);
    const std::string& text = report.notices[0].text;
    // The first line of the notice is the title. A later line starts with the path and ": ", and
    // carries the detail.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.title);
    EXPECT_NE(text.find("\n" + path.string() + ": "), std::string::npos) << text;
    EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    // A refused load changes nothing in the buffer or its shown texts.
    EXPECT_TRUE(Take(ws) == before);
    // The chosen name is still recorded even though the load was refused.
    EXPECT_EQ(ws.SelectFileName, c.file);
}

// In the ELF top case, FFFFFFFFh + 4 runs past 32 bits. The binary case is 10001h = 65537 bytes,
// one over 65536. The last case shows a non-text file is read as binary only when named *.bin.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    ::testing::Values(
        RefusedCase{"SRecordAbove64K", "srec_above64k.s28", "", "Data Over FFFFH In Line 2", "FFFFh"},
        RefusedCase{"SRecordBadLine", "bad.s19", SRecordWithAFaultyLine(), "Format S-Record...Error",
                    "line 2"},
        RefusedCase{"SRecordWrongCount", "count.s19", "S107000001020304EE\r\nS5030002FA\r\n",
                    "Format S-Record...Error",
                    "line 2: the record count is not the number of data records before it (1)"},
        RefusedCase{"SRecordCountWithData", "count.s19", "S107000001020304EE\r\nS5040001AA50\r\n",
                    "Format S-Record...Error", "line 2: a record count that carries data"},
        RefusedCase{"SRecordAfterTheEnd", "end.s19",
                    "S107000001020304EE\r\nS9030000FC\r\nS107000001020304EE\r\n", "Format S-Record...Error",
                    "line 3 follows the end record (S7, S8 or S9)"},
        RefusedCase{"Elf64Bit", "objcopy_elf64.elf", "", "Format ELF...Error", "64-bit"},
        RefusedCase{"ElfBigEndian", "objcopy_elf32_big.elf", "", "Format ELF...Error", "big-endian"},
        RefusedCase{"ElfNamedFileWithoutMagic", "notes.elf", "just text\n", "Format ELF...Error",
                    "not an ELF file"},
        RefusedCase{"ElfSegmentAtTheTopOfTheAddressSpace", "top.elf",
                    test::ElfFile({{0x0000, {1, 2, 3, 4}}, {0xFFFFFFFF, {1, 2, 3, 4}}}), "Format ELF...Error",
                    "segment 1 at FFFFFFFFh (4 bytes) lies in no memory of an AVR part"},
        RefusedCase{"ElfSegmentRunningPastTheSignature", "past.elf",
                    test::ElfFile({{0x0000, {1, 2, 3, 4}}, {0x84FFFE, {1, 2, 3, 4}}}), "Format ELF...Error",
                    "segment 1 at 0084FFFEh (4 bytes) lies in no memory"},
        RefusedCase{"BinaryOver64K", "big.bin", std::string(0x10001, '\x01'), "Binary File Over 64K",
                    "65536"},
        RefusedCase{"TextOfNoFormat", "notes.txt", "Hello\r\n", "Unknown File Format", "expected Intel HEX"},
        RefusedCase{"BinaryNotNamedBin", "image.dat", std::string("\x02\x00\x10", 3), "Unknown File Format",
                    "*.bin"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// A .hex file whose content matches no format is not refused. It goes to the Intel HEX reader,
// which stops with its own error, and the buffer counts as loaded.
TEST(OpenImageFile, AHexFileOfNoFormatKeepsTheIntelHexError) {
    TempFolder folder;
    test::WriteWholeFile(folder / "notes.hex", "Hello\r\n");
    Workspace ws;
    const LoadReport report = ws.OpenImageFile(folder / "notes.hex", "notes.hex");
    EXPECT_EQ(report.outcome, LoadOutcome::Stopped);
    EXPECT_EQ(report.notices, (Notices{{Notice::Kind::Error, std::string(kFormatIntelHexError)}}));
    EXPECT_TRUE(ws.Buffer.FileLoaded);
}

// The content decides the format for .hex and .s19 names, but a .bin name forces binary. An empty
// file or one of blank lines loads as Intel HEX.
TEST(OpenImageFile, ContentDecidesOverTheExtensionExceptForBin) {
    TempFolder folder;
    const std::string srec = "S1070010AABBCCDDF6\r\n";
    const std::string hex = ":04001000AABBCCDDEE\r\n";
    struct Row {
        std::string name, content;
        ImageFormat format;
    };
    for (const Row& row :
         {Row{"srec.hex", srec, ImageFormat::SRecord}, Row{"hex.s19", hex, ImageFormat::IntelHex},
          Row{"hex.bin", hex, ImageFormat::Binary}, Row{"empty.dat", "", ImageFormat::IntelHex},
          Row{"blank.s19", "\r\n\r\n", ImageFormat::IntelHex}}) {
        test::WriteWholeFile(folder / row.name, row.content);
        Workspace ws;
        const LoadReport report = ws.OpenImageFile(folder / row.name, row.name);
        EXPECT_EQ(report.outcome, LoadOutcome::Loaded) << row.name;
        EXPECT_EQ(report.format, row.format) << row.name;
    }
}

TEST(OpenImageFile, WrongSRecordChecksumLoadsAndIsCounted) {
    TempFolder folder;
    // Only the first record's checksum is wrong. The count and end records follow, so the file is
    // complete.
    test::WriteWholeFile(folder / "bad.s19", "S1070010AABBCCDD00\r\nS5030001FB\r\nS9030000FC\r\n");
    Workspace ws;
    const LoadReport report = ws.OpenImageFile(folder / "bad.s19", "bad.s19");
    // A bad checksum does not stop the load: the record's data is still stored, and the line is
    // counted and reported.
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(report.badChecksums, 1u);
    EXPECT_EQ(report.firstBadLine, 1u);
    EXPECT_FALSE(report.noEndRecord);
    EXPECT_EQ(ws.Buffer.HexBuffer[0x10], 0xAA);
}

// Data past the part's end is found wherever it lies in the file: a record at 1000h followed by one
// at 0000h leaves Buffer_End at the last record's end, but the warning goes by the highest byte.
struct OverEndCase {
    const char* name;
    std::string file;
    std::string content;
    // For Intel HEX and S-records this is the end of the last record loaded. For ELF it is the
    // highest address. For a binary it is size − 1.
    const char* bufferEnd;  // what Buffer_End shows after the load
    bool overEnd;           // past 07FFh, the end of AT89C2051
};

void PrintTo(const OverEndCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins records with CRLF and appends an end-of-file record.
std::string HexOf(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records)
        text += r + "\r\n";
    return text + ":00000001FF\r\n";
}

const std::vector<std::uint8_t> kSixteenAA(16, 0xAA);
const std::vector<std::uint8_t> kSixteen55(16, 0x55);

class DataPastThePart : public ::testing::TestWithParam<OverEndCase> {};

TEST_P(DataPastThePart, WarnsByTheHighestAddressLoaded) {
    const OverEndCase& c = GetParam();
    TempFolder folder;
    test::WriteWholeFile(folder / c.file, c.content);
    // The warning comes as a single Warning notice with the kBufferOverEnd text.
    const Notices warning{{Notice::Kind::Warning, std::string(kBufferOverEnd)}};

    Workspace ws;
    ws.SelectDeviceChange(1);  // AT89C2051, end 07FFh
    const LoadReport report = ws.OpenImageFile(folder / c.file, c.file);
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(report.notices, c.overEnd ? warning : Notices{});
    // In the high-record-first cases the end shown is 000FH, from the last record, yet the warning
    // still fires because of the earlier record at 1000h.
    EXPECT_EQ(ws.Buffer_End(), c.bufferEnd);

    // Loaded for a larger part first, the smaller part's choice warns the same way.
    Workspace later;
    // Loaded under the larger part no warning is expected. The warning must come from the later
    // switch to the smaller part, which SelectDeviceChange returns.
    later.SelectDeviceChange(6);  // AT89C55WD, end 4FFFh
    ASSERT_EQ(later.OpenImageFile(folder / c.file, c.file).outcome, LoadOutcome::Loaded);
    EXPECT_EQ(later.SelectDeviceChange(1), c.overEnd ? warning : Notices{});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DataPastThePart,
    ::testing::Values(
        OverEndCase{"IntelHexHighRecordFirst", "high.hex",
                    HexOf({test::DataRecord(0x1000, kSixteenAA), test::DataRecord(0x0000, kSixteen55)}),
                    "000FH", true},
        OverEndCase{"IntelHexRecordWrappingToZero", "wrap.hex", HexOf({test::DataRecord(0xFFF8, kSixteenAA)}),
                    "0007H", true},
        OverEndCase{"IntelHexOutOfOrderInsideThePart", "inside.hex",
                    HexOf({test::DataRecord(0x07F0, kSixteenAA), test::DataRecord(0x0000, kSixteen55)}),
                    "000FH", false},
        OverEndCase{"SRecordHighRecordFirst", "high.s19",
                    "S1131000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA3C\r\n"
                    "S1130000555555555555555555555555555555559C\r\n"
                    "S9030000FC\r\n",
                    "000FH", true},
        OverEndCase{"ElfHighSegmentFirst", "high.elf",
                    test::ElfFile({{0x1000, kSixteenAA}, {0x0000, kSixteen55}}), "100FH", true},
        OverEndCase{"BinaryLargerThanThePart", "big.bin", std::string(0x801, '\x01'), "0800H", true},
        OverEndCase{"BinaryFillingThePart", "full.bin", std::string(0x800, '\x01'), "07FFH", false}),
    [](const ::testing::TestParamInfo<OverEndCase>& p) { return std::string(p.param.name); });

// Every format a save can write, by the names that choose it.
class SavedImage : public ::testing::TestWithParam<const char*> {};

TEST_P(SavedImage, LoadsBackWithTheSameEndAndChecksum) {
    TempFolder folder;
    Workspace saver;
    saver.SelectDeviceChange(1);  // AT89C2051, end 07FFh
    // a × 13 + 7 modulo 256: 07h, 14h, 21h, and so on. Since 13 is odd, every 256 consecutive
    // addresses hold 256 distinct bytes, so a misplaced byte shows.
    for (std::size_t a = 0; a < saver.Buffer.HexBuffer.size(); ++a)
        saver.Buffer.HexBuffer[a] = static_cast<std::uint8_t>(a * 13 + 7);
    const std::filesystem::path path = folder / GetParam();
    ASSERT_TRUE(saver.SaveImageFile(path));
    // Only the saved file is left, so the save leaves no temporary file behind.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{GetParam()});

    Workspace loader;
    const LoadReport report = loader.OpenImageFile(path, GetParam());
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(report.badChecksums, 0u);
    // The save covers 0000h..07FFh, the chosen part's end, so the reloaded buffer ends there.
    EXPECT_EQ(loader.Buffer_End(), "07FFH");
    EXPECT_EQ(loader.Buffer_Sum(), HexWordToStr4H(saver.Buffer.Sum(0x07FF)));
    // Compares the 800h bytes from 0000h through 07FFh.
    EXPECT_EQ(std::memcmp(loader.Buffer.HexBuffer.data(), saver.Buffer.HexBuffer.data(), 0x800), 0);
}

TEST_P(SavedImage, IsAcceptedBySrecCatWithoutWarnings) {
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "srec_cat is not installed";
    TempFolder folder;
    Workspace ws;
    ws.SelectDeviceChange(4);
    const std::filesystem::path path = folder / GetParam();
    ASSERT_TRUE(ws.SaveImageFile(path));
    // The srec_cat input option is taken from the format the save picks for the same name.
    const std::string input = SaveFormatFor(GetParam()) == ImageFormat::SRecord  ? "-motorola"
                              : SaveFormatFor(GetParam()) == ImageFormat::Binary ? "-binary"
                                                                                 : "-intel";
    const std::filesystem::path errors = folder / "errors.txt";
    const std::string command =
        "srec_cat '" + path.string() + "' " + input + " -o /dev/null -binary 2>'" + errors.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test::ReadWholeFile(errors), "");
}

// These cover each extension that picks a format, including upper case, plus a name with no
// extension.
INSTANTIATE_TEST_SUITE_P(Names, SavedImage,
                         ::testing::Values("image.hex", "image.ihx", "image.ROM", "image.s19", "image.s28",
                                           "image.s37", "image.srec", "image.mot", "image.bin", "image"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(SaveImageFile, ChoosesTheFormatByTheName) {
    EXPECT_EQ(SaveFormatFor("a.HEX"), ImageFormat::IntelHex);
    EXPECT_EQ(SaveFormatFor("a.S19"), ImageFormat::SRecord);
    // Only the last path component's extension counts, so a folder named .bin does not choose
    // binary.
    EXPECT_EQ(SaveFormatFor("dir.bin/a"), ImageFormat::IntelHex);
    // Names with no save format of their own, .elf among them, fall back to Intel HEX.
    EXPECT_EQ(SaveFormatFor("a.elf"), ImageFormat::IntelHex);
    EXPECT_EQ(SaveFormatFor("a.txt"), ImageFormat::IntelHex);
    // Extensions match in any case.
    EXPECT_EQ(SaveFormatFor("a.Bin"), ImageFormat::Binary);
}

}  // namespace
}  // namespace kvqor
