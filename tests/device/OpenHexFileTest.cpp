// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <utility>

#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/Ok.h"

namespace kvqor {
namespace {

using test::DataRecord;
using test::TempFolder;
using Kind = Notice::Kind;

// The notices a load is expected to give: a warning when the data runs past the part's end, and an
// error when a line is not a record.
const Notice kOverEnd{Kind::Warning, "End Buffer Over End Device"};
const Notice kFormatError{Kind::Error, "Format Intel-Hex...Error"};

// Both this check and the next are needed, because "not all enabled" is not the same as "all
// disabled".
bool ProgramVerifyAutoEnabled(const Workspace& ws) {
    return ws.IsEnabled(DeviceEntry::Program) && ws.IsEnabled(DeviceEntry::Verify) &&
           ws.IsEnabled(DeviceEntry::Auto);
}

bool ProgramVerifyAutoDisabled(const Workspace& ws) {
    return !ws.IsEnabled(DeviceEntry::Program) && !ws.IsEnabled(DeviceEntry::Verify) &&
           !ws.IsEnabled(DeviceEntry::Auto);
}

// 4096 bytes of 01h from 0000h to 0FFFh, as 256 records of 16.
std::string File4K() {
    // Each record line is 43 characters plus CR LF, 45 in all, which the format error test uses to
    // cut the text at a line boundary.
    std::string text;
    for (std::uint16_t a = 0; a < 0x1000; a += 16)
        text += DataRecord(a, std::vector<std::uint8_t>(16, 0x01)) + "\r\n";
    return text + ":00000001FF\r\n";
}

class OpenHexFile : public ::testing::Test {
protected:
    // Loads `content` through a file, as File > Open does.
    LoadReport Load(const std::string& content, const std::string& name = "test.hex") {
        // The file is written again on each call, so a later Load with the same name replaces it.
        test::WriteWholeFile(folder_ / name, content);
        return ws_.OpenHexFile(folder_ / name, name);
    }

    TempFolder folder_;
    Workspace ws_;
};

// Everything a failed open or read must leave alone.
struct Snapshot {
    // The fields a failed open must leave alone: image, end address, loaded flag, both status
    // texts and the enabled state of each device entry. The defaulted == compares them all at
    // once.
    HexImage image;
    std::uint16_t end;
    bool loaded;
    std::string bufferEnd, bufferSum;
    std::vector<bool> entries;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Workspace& ws) {
    Snapshot s{ws.Buffer.HexBuffer, ws.Buffer.BufferEndAddr, ws.Buffer.FileLoaded,
               ws.Buffer_End(),     ws.Buffer_Sum(),         {}};
    // Asks for each entry in index order, so two snapshots line up entry by entry.
    for (std::size_t i = 0; i < kDeviceEntryCount; ++i)
        s.entries.push_back(ws.IsEnabled(static_cast<DeviceEntry>(i)));
    return s;
}

TEST_F(OpenHexFile, FileThatCannotBeOpenedChangesNothingButTheName) {
    // A part and a first file are loaded, so the snapshot holds a real image rather than an empty
    // start.
    ws_.SelectDeviceChange(0);
    ASSERT_EQ(Load(DataRecord(0x0000, {0x12, 0x34}) + "\r\n", "first.hex").outcome, LoadOutcome::Loaded);
    const Snapshot before = Take(ws_);
    std::filesystem::create_directory(folder_ / "folder.hex");
    const std::pair<std::string, std::errc> cases[] = {{"missing.hex", std::errc::no_such_file_or_directory},
                                                       {"folder.hex", std::errc::is_a_directory}};
    // A missing path and a directory both fail to open: only the shown file name changes, and the
    // report carries the errc that says why.
    for (const auto& [name, reason] : cases) {
        const LoadReport report = ws_.OpenHexFile(folder_ / name, name);
        EXPECT_EQ(report.outcome, LoadOutcome::OpenFailed) << name;
        EXPECT_EQ(report.notices, (Notices{{Kind::Error, "Open File Error!!!"}})) << name;
        // The window names no reason, but the reason comes along for the front ends that do.
        EXPECT_EQ(report.failure, (Error{"Open File Error!!!", std::make_error_code(reason)})) << name;
        EXPECT_EQ(ws_.SelectFileName, name);
        EXPECT_TRUE(Take(ws_) == before) << name;
    }
}

TEST_F(OpenHexFile, ReadErrorAfterOpeningIsReportedAndChangesNothing) {
    // Reading the start of this process's own memory fails with an I/O error once it is open.
    const std::filesystem::path broken = "/proc/self/mem";
    // Checks first that /proc/self/mem opens but its first byte cannot be read, and skips the test
    // where this is not so.
    const int fd = ::open(broken.c_str(), O_RDONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /proc/self/mem here";
    char byte = 0;
    const bool fails = ::read(fd, &byte, 1) < 0;
    ::close(fd);
    if (!fails)
        GTEST_SKIP() << "/proc/self/mem reads here";

    // A good load comes first, so the snapshot shows that the failed read kept the earlier image.
    ws_.SelectDeviceChange(3);
    ASSERT_EQ(Load(File4K()).outcome, LoadOutcome::Loaded);
    const Snapshot before = Take(ws_);
    const LoadReport report = ws_.OpenHexFile(broken, "mem");
    EXPECT_EQ(report.outcome, LoadOutcome::ReadFailed);
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_EQ(report.notices[0].kind, Kind::Error);
    // rfind at position 0 checks that the text begins with the notice heading and the path.
    EXPECT_EQ(report.notices[0].text.rfind("Read File Error!!!\n/proc/self/mem: ", 0), 0u)
        << report.notices[0].text;
    EXPECT_EQ(report.failure.message, report.notices[0].text);
    // The error code must be set, though its value depends on the system.
    EXPECT_TRUE(report.failure.code);
    EXPECT_TRUE(Take(ws_) == before);
}

TEST_F(OpenHexFile, FileLargerThanAnyFirmwareIsRefusedByItsSizeAndChangesNothing) {
    ws_.SelectDeviceChange(3);
    ASSERT_EQ(Load(File4K()).outcome, LoadOutcome::Loaded);
    const Snapshot before = Take(ws_);
    // Sparse: it starts as a good record, so only its size can refuse it.
    test::WriteWholeFile(folder_ / "huge.hex", DataRecord(0x0000, {0x11}) + "\n");
    // One byte over kMaxFileBytes; resize_file grows it with zero bytes.
    std::filesystem::resize_file(folder_ / "huge.hex", kMaxFileBytes + 1);
    const LoadReport report = ws_.OpenHexFile(folder_ / "huge.hex", "huge.hex");
    EXPECT_EQ(report.outcome, LoadOutcome::ReadFailed);
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_NE(report.notices[0].text.find("File too large"), std::string::npos) << report.notices[0].text;
    EXPECT_EQ(report.failure.code, std::errc::file_too_large);
    EXPECT_TRUE(Take(ws_) == before);
}

// A FIFO whose writer stays silent would hang the load, a device such as /dev/zero never ends:
// firmware comes from regular files only, and the others are refused without being read.
TEST_F(OpenHexFile, FifoOrDeviceIsRefusedWithoutBeingRead) {
    ws_.SelectDeviceChange(3);
    ASSERT_EQ(Load(File4K()).outcome, LoadOutcome::Loaded);
    const Snapshot before = Take(ws_);
    const std::filesystem::path fifo = folder_ / "pipe.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_RDWR opens the FIFO without blocking and gives it a writer, so a read from it would wait
    // and not see end of file.
    const int writer = ::open(fifo.c_str(), O_RDWR);  // a writer that never writes
    ASSERT_GE(writer, 0);
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {fifo, "a FIFO"}, {"/dev/zero", "a character device"}, {"/dev/urandom", "a character device"}};
    // Each path is refused before it is read, with the kind of file named in the notice.
    for (const auto& [path, kind] : cases) {
        const LoadReport report = ws_.OpenHexFile(path, path.filename().string());
        EXPECT_EQ(report.outcome, LoadOutcome::Refused) << path;
        EXPECT_EQ(report.notices, (Notices{{Kind::Error, "Open File Error!!!\n" + path.string() +
                                                             ": not a regular file (" + kind + ")"}}))
            << path;
        EXPECT_TRUE(Take(ws_) == before) << path;
    }
    ::close(writer);
}

TEST_F(OpenHexFile, FileWithoutDataFillsFFAndKeepsTheEnd) {
    // None of these contents holds a data record; each one loads into a fresh workspace.
    for (const std::string content : {"", ":00000001FF\r\n", "\r\n\r\n"}) {
        Workspace ws;
        test::WriteWholeFile(folder_ / "empty.hex", content);
        const LoadReport report = ws.OpenHexFile(folder_ / "empty.hex", "empty.hex");
        EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
        EXPECT_TRUE(report.notices.empty());
        EXPECT_TRUE(test::SameImage(test::Filled(0xFF), ws.Buffer.HexBuffer));
        EXPECT_TRUE(ws.Buffer.FileLoaded);
        // With no data the end is 01FFh, so the sum covers 200h bytes: 200h x FFh = 1FE00h, shown
        // as its low 16 bits, FE00H.
        EXPECT_EQ(ws.Buffer.BufferEndAddr, 0x01FF);
        EXPECT_EQ(ws.Buffer_End(), "");
        EXPECT_EQ(ws.Buffer_Sum(), "FE00H");  // 200h bytes of FFh
        EXPECT_EQ(ws.SelectFileName, "empty.hex");
    }
}

TEST_F(OpenHexFile, LoadPastThePartWarnsAndSumsOnlyThePart) {
    // The file ends at 0FFFh, past the part's 07FFh, so the load warns. The sum covers only
    // 0000h..07FFh: 800h bytes of 01h give 0800H.
    ws_.SelectDeviceChange(1);  // AT89C2051, end 07FFh
    const LoadReport report = Load(File4K());
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(report.notices, Notices{kOverEnd});
    EXPECT_EQ(ws_.Buffer.BufferEndAddr, 0x0FFF);
    EXPECT_EQ(ws_.Buffer_End(), "0FFFH");
    EXPECT_EQ(ws_.Buffer_Sum(), "0800H");
    EXPECT_TRUE(ProgramVerifyAutoEnabled(ws_));
}

TEST_F(OpenHexFile, FormatErrorKeepsEarlierRecordsAndCompletesTheLoad) {
    ws_.SelectDeviceChange(1);
    const std::string text = File4K().substr(0, 45 * 200) + " " + DataRecord(0x2000, {1}) + "\r\n";
    const LoadReport report = Load(text);
    EXPECT_EQ(report.outcome, LoadOutcome::Stopped);
    EXPECT_EQ(report.stopLine, 201u);
    EXPECT_EQ(report.notices, (Notices{kFormatError, kOverEnd}));  // the load goes on to its checks
    EXPECT_TRUE(ws_.Buffer.FileLoaded);
    // The kept records still set the end, and since 0C7Fh is past 07FFh the over-end warning
    // follows the format error.
    EXPECT_EQ(ws_.Buffer.BufferEndAddr, 0x0C7F);
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0C7F], 0x01);
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0C80], 0xFF);
    EXPECT_TRUE(ProgramVerifyAutoEnabled(ws_));
}

TEST_F(OpenHexFile, DataAboveFFFFNamesTheLine) {
    const LoadReport report = Load(DataRecord(0x0000, {0xAA}) + "\n" + test::Record(0, 0x04, {0x00, 0x01}) +
                                   "\n" + DataRecord(0, {1}) + "\n");
    EXPECT_EQ(report.outcome, LoadOutcome::Stopped);
    EXPECT_EQ(report.notices, (Notices{{Kind::Error, "Data Over FFFFH In Line 3"}}));
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0000], 0xAA);
    // Only the record read before the stop set the end.
    EXPECT_EQ(ws_.Buffer.BufferEndAddr, 0x0000);
}

TEST_F(OpenHexFile, WrongChecksumsAreCountedForTheStatusLine) {
    std::string bad1 = DataRecord(0x0000, {0x11});
    std::string bad2 = DataRecord(0x0010, {0x22});
    // Corrupted the same way as in the reader test: only the last digit of each record changes.
    bad1.back() = bad1.back() == '0' ? '1' : '0';
    bad2.back() = bad2.back() == '0' ? '1' : '0';
    const LoadReport report = Load(bad1 + "\n" + DataRecord(0x0008, {0x33}) + "\n" + bad2 + "\n");
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_TRUE(report.notices.empty());
    EXPECT_EQ(report.badChecksums, 2u);
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0000], 0x11);  // still loaded
    // The count is shown with a singular and a plural wording, and zero gives an empty text.
    EXPECT_EQ(BadChecksumText(report.badChecksums), "2 Records With Wrong Checksum");
    EXPECT_EQ(BadChecksumText(1), "1 Record With Wrong Checksum");
    EXPECT_EQ(BadChecksumText(0), "");
}

// A file cut anywhere, as a copy that stopped short leaves it: nothing is stored that the whole
// file does not hold (a record cut in its data is left out, not filled with 00h), and the missing
// end record says the file may be incomplete.
TEST_F(OpenHexFile, AFileCutAnywhereStoresOnlyWholeRecordsAndSaysSo) {
    const std::string whole =
        test::ReadWholeFile(std::filesystem::path(KVQOR_DEVICE_FIXTURES) / "sdcc_blink51_at89c2051.hex");
    // Loading the whole fixture first gives the complete image that every cut is checked against.
    ASSERT_EQ(Load(whole).noEndRecord, false);
    const HexImage complete = ws_.Buffer.HexBuffer;
    // The position just past ":00000001": once a cut has got that far the end record counts as
    // present, even if its checksum is cut off.
    const std::size_t endRecordType = whole.rfind(":00000001") + 9;
    // Every cut from 1 byte to one short of the whole file must load, and each byte must be either
    // left FFh or equal to the complete image.
    for (std::size_t size = 1; size < whole.size(); ++size) {
        const LoadReport report = Load(whole.substr(0, size));
        ASSERT_EQ(report.outcome, LoadOutcome::Loaded) << size;
        for (std::size_t a = 0; a < HexImage::kSize; ++a) {
            const std::uint8_t b = ws_.Buffer.HexBuffer[a];
            ASSERT_TRUE(b == 0xFF || b == complete[a]) << "cut at " << size << ": " << a;
        }
        EXPECT_EQ(report.noEndRecord, size < endRecordType) << size;
    }

    // The cut the status bar and the command line name: head -c 300, inside a record's data.
    const LoadReport cut = Load(whole.substr(0, 300));
    EXPECT_EQ(cut.shortRecords, 1u);
    // The cut line is one more than the number of LFs before the cut.
    EXPECT_EQ(cut.firstShortLine,
              static_cast<std::size_t>(std::count(whole.begin(), whole.begin() + 300, '\n')) + 1);
    EXPECT_EQ(cut.badChecksums, 0u);
    EXPECT_TRUE(cut.notices.empty());
    EXPECT_EQ(ShortRecordsText(1), "1 Record Cut Short, Not Loaded");
    EXPECT_EQ(ShortRecordsText(2), "2 Records Cut Short, Not Loaded");
    // Cut at a line end: every record whole, only the end record missing.
    const LoadReport atLineEnd = Load(whole.substr(0, whole.rfind(':')));
    EXPECT_EQ(atLineEnd.shortRecords, 0u);
    EXPECT_TRUE(atLineEnd.noEndRecord);
    EXPECT_TRUE(test::SameImage(complete, ws_.Buffer.HexBuffer));
}

TEST_F(OpenHexFile, ProgramVerifyAutoNeedAPartAndAFileInEitherOrder) {
    // With no part chosen the entries stay disabled, and the sum runs to BufferEndAddr: 1000h
    // bytes of 01h give 1000H.
    Load(File4K());
    EXPECT_TRUE(ProgramVerifyAutoDisabled(ws_));
    EXPECT_EQ(ws_.Buffer_Sum(), "1000H");  // no part: summed to BufferEndAddr 0FFFh
    ws_.SelectDeviceChange(3);
    EXPECT_TRUE(ProgramVerifyAutoEnabled(ws_));

    Workspace partFirst;
    partFirst.SelectDeviceChange(3);
    EXPECT_TRUE(ProgramVerifyAutoDisabled(partFirst));
    // Reads the test.hex that the first Load wrote into the same folder, this time after the part
    // is chosen.
    partFirst.OpenHexFile(folder_ / "test.hex", "test.hex");
    EXPECT_TRUE(ProgramVerifyAutoEnabled(partFirst));
}

TEST_F(OpenHexFile, EachLoadReplacesTheWholeBuffer) {
    // The second load starts again from FFh, so the byte from the first load is gone and the end
    // is that of the second file.
    Load(DataRecord(0x0000, {0x12}) + "\r\n");
    Load(DataRecord(0x0010, {0x34}) + "\r\n");
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0000], 0xFF);
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0010], 0x34);
    EXPECT_EQ(ws_.Buffer_End(), "0010H");
}

TEST_F(OpenHexFile, OpensByThePathAndShowsTheBareName) {
    std::filesystem::create_directory(folder_ / "sub");
    test::WriteWholeFile(folder_ / "sub" / "blink.rom", DataRecord(0x0100, {0x77}) + "\n");
    // The path gives the bytes and the second argument is only the name shown.
    const LoadReport report = ws_.OpenHexFile(folder_ / "sub" / "blink.rom", "blink.rom");
    EXPECT_EQ(report.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(ws_.SelectFileName, "blink.rom");
    EXPECT_EQ(ws_.Buffer.HexBuffer[0x0100], 0x77);
}

}  // namespace
}  // namespace kvqor
