// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "device/IntelHex.h"
#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"

namespace kvqor {
namespace {

// The lines of a file that ends every line with CR LF; fails the test on any other line end.
std::vector<std::string> CrLfLines(const std::string& text) {
    // Each line is taken up to its CR LF, with the CR LF left out.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // Text that is not empty but has no CR LF at its end fails once, and the loop stops.
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF";
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // A lone CR or LF inside a line fails it, so every line end must be CR LF.
        EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos)
            << "stray line end in " << lines.back();
        // Skips the two characters of the CR LF.
        start = end + 2;
    }
    return lines;
}

HexImage RandomImage(unsigned seed) {
    HexImage image;
    // The fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 gen(seed);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(gen());
    return image;
}

// Part 0 ends at 03FFh, so 1024 bytes make 64 records of 16. Checksums: sixteen FFh bytes sum to
// FF0h, and with the count 10h this gives 1000h, so the checksum is 00h at address 0000h. At 0010h
// the low byte is 10h, giving F0h, and at 03F0h 03h + F0h gives F3h, for 0Dh. Each line is ':' + 2
// + 4 + 2 + 32 + 2 digits = 43 characters.
TEST(IntelHexWriter, AllFFForAT89C1051Gives64RecordsAndTheEndRecord) {
    Workspace ws;
    ws.Buffer.HexBuffer.fill(0xFF);
    ws.SelectDeviceChange(0);
    const auto lines = CrLfLines(ws.SaveHexText());
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], ":10000000" + std::string(32, 'F') + "00");
    EXPECT_EQ(lines[1], ":10001000" + std::string(32, 'F') + "F0");
    EXPECT_EQ(lines[63], ":1003F000" + std::string(32, 'F') + "0D");
    EXPECT_EQ(lines[64], ":00000001FF");
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(lines[i].size(), 43u) << i;
}

TEST(IntelHexWriter, NoPartChosenWritesOneRecordFromAddressZero) {
    Workspace ws;
    // A single record of sixteen 00h bytes: its sum is the count 10h, so its checksum is F0h.
    EXPECT_EQ(ws.SaveHexText(), ":10000000" + std::string(32, '0') + "F0\r\n:00000001FF\r\n");
}

TEST(IntelHexWriter, UpperCaseDigitsAndPublishedChecksum) {
    HexImage image = test::Filled(0x00);
    for (std::uint8_t k = 0; k < 16; ++k)
        image[0x0AB0 + k] = static_cast<std::uint8_t>(0xA0 + k);
    const auto lines = CrLfLines(IntelHexText(image, 0x0AC0));
    ASSERT_EQ(lines.size(), 0xAC + 1u);
    // 10h + 0Ah + B0h + 00h + A0h..AFh = 0B42h; the two's complement of 42h is BEh.
    EXPECT_EQ(lines[0xAB], ":100AB000A0A1A2A3A4A5A6A7A8A9AAABACADAEAFBE");
}

// The buffer ends at 0FFFh and the part at 07FFh, so only 800h bytes are written: 128 records plus
// the end record. The record at index 127 is the last one, at 07F0h.
TEST(IntelHexWriter, WritesOnlyThePartsRange) {
    Workspace ws;
    ws.Buffer.HexBuffer.fill(0x01);  // as if a 4096-byte file were loaded
    ws.Buffer.BufferEndAddr = 0x0FFF;
    ws.SelectDeviceChange(1);  // AT89C2051, end 07FFh
    const auto lines = CrLfLines(ws.SaveHexText());
    ASSERT_EQ(lines.size(), 129u);
    EXPECT_EQ(lines[127].substr(0, 9), ":1007F000");
}

TEST(IntelHexWriter, WhatItWritesReadsBackByteForByte) {
    const auto image = RandomImage(1);
    // An end of FFFFh covers all 64K as 4096 records of 16, and none of them is lost or changed on
    // the way back.
    const std::string text = IntelHexText(image, 0xFFFF);
    // The target starts as 00h rather than FFh, so a byte the writer left out would show up as a
    // difference.
    HexImage back = test::Filled(0x00);
    const RecordReadResult result = ReadIntelHex(text, back);
    EXPECT_TRUE(test::SameImage(image, back));
    EXPECT_EQ(result.dataRecords, 4096u);
    EXPECT_EQ(result.badChecksums, 0u);
    EXPECT_EQ(result.lastDataEnd, 0xFFFF);
    EXPECT_EQ(result.stop, RecordStop::None);
}

TEST(IntelHexWriter, SavedFileLoadsBackIntoAnotherWindow) {
    test::TempFolder folder;
    Workspace saver;
    saver.Buffer.HexBuffer = RandomImage(2);
    // Part 5 ends at 4FFFh, so only that range is saved.
    saver.SelectDeviceChange(5);  // AT89C55, end 4FFFh
    ASSERT_TRUE(saver.SaveHexFile(folder / "image.hex"));

    Workspace loader;
    EXPECT_EQ(loader.OpenHexFile(folder / "image.hex", "image.hex").outcome, LoadOutcome::Loaded);
    for (std::size_t a = 0; a < 0x10000; ++a) {
        // Past the part's end the loader keeps FFh, because the saved file names no bytes there.
        const std::uint8_t expected = a <= 0x4FFF ? saver.Buffer.HexBuffer[a] : 0xFF;
        ASSERT_EQ(loader.Buffer.HexBuffer[a], expected) << "at " << a;
    }
    // The end comes from the last record read back, the one at 4FF0h.
    EXPECT_EQ(loader.Buffer.BufferEndAddr, 0x4FFF);
}

}  // namespace
}  // namespace kvqor
