// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "device/HexDump.h"
#include "device/IntelHex.h"
#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

// The row is four address digits, " : ", sixteen bytes as "XX " each, two more spaces, then one
// character per byte. That gives 7 + 48 + 2 + 16 = 73 characters.
TEST(DumpRow, AddressBytesAndCharacters) {
    HexImage image = test::Filled(0x20);
    // 48h and 69h show as "Hi", 00h and FFh as dots, and the 20h fill as spaces.
    image[0x0120] = 0x48;
    image[0x0121] = 0x69;
    image[0x0122] = 0x00;
    image[0x0123] = 0xFF;
    const std::string row = DumpRow(image, 0x0120);
    EXPECT_EQ(row, "0120 : 48 69 00 FF 20 20 20 20 20 20 20 20 20 20 20 20   Hi..            ");
    EXPECT_EQ(row.size(), kDumpRowLength);
}

// byte is the value placed in the image, hex is its expected two-digit text, and shown is the
// expected character.
struct CharCase {
    std::uint8_t byte;
    const char* hex;
    char shown;
};

// gtest finds this by argument lookup, so a failing case is named by its byte and whether it
// should show a dot.
void PrintTo(const CharCase& c, std::ostream* os) {
    *os << "byte " << c.hex << (c.shown == '.' && c.byte != '.' ? " shows a dot" : " shows itself");
}

class DumpCharacterColumn : public ::testing::TestWithParam<CharCase> {};

// The byte goes at FFFFh, the sixteenth byte of the top row, which also checks that the row at
// FFF0h is full length.
TEST_P(DumpCharacterColumn, ShowsPrintableBytesAndDotsForTheRest) {
    HexImage image = test::Filled(0x00);
    image[0xFFFF] = GetParam().byte;  // last byte of the last row
    const std::string row = DumpRow(image, 0xFFF0);
    ASSERT_EQ(row.size(), kDumpRowLength);
    // Byte 15's text starts at column 7 + 3 × 15 = 52. Its character sits at 57 + 15 = 72.
    EXPECT_EQ(row.substr(52, 3), std::string(GetParam().hex) + " ");
    EXPECT_EQ(row[72], GetParam().shown);
}

// 20h through 7Fh show as themselves, including 7Fh. 1Fh, 00h and 80h and above show as dots. The
// lower-case case checks that hex text is upper case.
INSTANTIATE_TEST_SUITE_P(Bytes, DumpCharacterColumn,
                         ::testing::Values(CharCase{0x41, "41", 'A'}, CharCase{0x20, "20", ' '},
                                           CharCase{0x7F, "7F", '\x7F'}, CharCase{0x7E, "7E", '~'},
                                           CharCase{0x1F, "1F", '.'}, CharCase{0x80, "80", '.'},
                                           CharCase{0x00, "00", '.'}, CharCase{0xFF, "FF", '.'},
                                           CharCase{0xab, "AB", '.'}),
                         kvqor::test::CaseName{});

// part is the index given to SelectDeviceChange. lastRow is the address text that the final row
// must start with.
struct RangeCase {
    const char* name;
    int part;  // -1: none chosen
    std::uint16_t bufferEnd;
    std::size_t rows;  // also the number of records the writer writes for the same end
    const char* lastRow;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewerRange : public ::testing::TestWithParam<RangeCase> {};

// Rows start at each multiple of 10h below the end in use, with at least one row. End 0100h gives
// 0000h..00F0h (16 rows), 0101h adds 0100h (17), and 0000h or 0010h gives only 0000h.
TEST_P(ViewerRange, ListsRowsBelowTheEnd) {
    const RangeCase& c = GetParam();
    Workspace ws;
    ws.Buffer.BufferEndAddr = c.bufferEnd;
    // With a part chosen, its size decides the rows, even when the buffer end is FFFFh (the
    // 1280-row case).
    if (c.part >= 0)
        ws.SelectDeviceChange(c.part);
    const auto rows = ws.ShowHexData();
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.front().substr(0, 4), "0000");
    EXPECT_EQ(rows.back().substr(0, 4), c.lastRow);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows run at 10h steps with none skipped: row i starts at 16 × i.
        ASSERT_EQ(rows[i].substr(0, 4), HexWordToStr4(static_cast<std::uint16_t>(16 * i)));
    }
    // The writer covers the same rows for the same end.
    const std::string text = IntelHexText(ws.Buffer.HexBuffer, ws.ViewerEnd());
    // The writer gives one line per row plus one more line, so its line count is rows + 1.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.rows + 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, ViewerRange,
                         ::testing::Values(RangeCase{"NothingChosen", -1, 0x01FF, 32, "01F0"},
                                           RangeCase{"AT89C1051", 0, 0x01FF, 64, "03F0"},
                                           RangeCase{"AT89C2051", 1, 0x01FF, 128, "07F0"},
                                           RangeCase{"AT89C52", 4, 0x01FF, 512, "1FF0"},
                                           RangeCase{"AT89S8252", 7, 0x01FF, 640, "27F0"},
                                           RangeCase{"AT89S53", 8, 0x01FF, 768, "2FF0"},
                                           RangeCase{"AT89C55WhateverWasLoaded", 5, 0xFFFF, 1280, "4FF0"},
                                           RangeCase{"BufferEnd0100", -1, 0x0100, 16, "00F0"},
                                           RangeCase{"BufferEnd0101", -1, 0x0101, 17, "0100"},
                                           RangeCase{"BufferEnd0000", -1, 0x0000, 1, "0000"},
                                           RangeCase{"BufferEnd0010", -1, 0x0010, 1, "0000"},
                                           RangeCase{"BufferEndFFFFStopsAtFFF0", -1, 0xFFFF, 4096, "FFF0"}),
                         kvqor::test::CaseName{});

// A fresh workspace has an all-zero buffer ending at 01FFh and no part chosen, so it shows 32 rows
// of 00 with dots.
TEST(ViewerRange, StartUpBufferShowsZerosAndDots) {
    Workspace ws;
    const auto rows = ws.ShowHexData();
    ASSERT_EQ(rows.size(), 32u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.substr(4), " : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................");
    }
}

}  // namespace
}  // namespace kvqor
