// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "device/SRecord.h"
#include "tests/device/DeviceTestSupport.h"

namespace kvqor {
namespace {

using test::Run;

// One S-record of `type` with a correct count and checksum; `addressBytes` wide address.
std::string SRec(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    // Address width follows the type: 2, 6 and 8 use three bytes, 3 and 7 use four, and every
    // other type uses two.
    const std::size_t addressBytes = type == '2' || type == '6' || type == '8' ? 3
                                     : type == '3' || type == '7'              ? 4
                                                                               : 2;
    // The count covers the address, the data and the checksum byte.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
    // Pushes the address bytes from the most significant down, as i goes from addressBytes - 1 to
    // 0.
    for (std::size_t i = addressBytes; i-- > 0;)
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = "S";
    text += type;
    for (std::uint8_t b : bytes) {
        sum += b;
        text += HexByteToStr2(b);
    }
    // The checksum is the ones' complement of the low byte of the sum of count, address and data.
    // Example: "S0030000FC" has a sum of 03h, which gives FCh.
    return text + HexByteToStr2(static_cast<std::uint8_t>(~sum & 0xFFu));
}

std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
    std::string text;
    for (const auto& l : lines)
        text += l + end;
    return text;
}

// Has no dataRecords or shortRecords, so the first test below does not check those fields.
struct SRecordCase {
    const char* name;
    std::string text;
    std::map<std::uint16_t, std::vector<std::uint8_t>> stored;  // everything else stays FFh
    std::optional<std::uint16_t> lastDataEnd;
    std::size_t badChecksums = 0;
    RecordStop stop = RecordStop::None;
    std::size_t stopLine = 0;
};

void PrintTo(const SRecordCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kHeader = SRec('0', 0, {'h', 'i'});
const std::string k4At0 = SRec('1', 0x0000, {1, 2, 3, 4});
const std::string kEnd = SRec('9', 0, {});

std::string Corrupt(std::string record) {
    // Changing the last digit always breaks the checksum and keeps the record's bytes.
    record.back() = record.back() == '0' ? '1' : '0';
    return record;
}

std::string Lower(std::string text) {
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::vector<SRecordCase> Cases() {
    return {
        {"EmptyFile", "", {}, std::nullopt},
        {"HeaderCountAndStartOnly", Lines({kHeader, SRec('5', 0, {}), kEnd}), {}, std::nullopt},
        {"SixteenBitAddresses",
         Lines({kHeader, k4At0, SRec('1', 0x0100, Run(0x40, 16)), SRec('5', 2, {}), kEnd}),
         {{0x0000, {1, 2, 3, 4}}, {0x0100, Run(0x40, 16)}},
         0x010F},
        {"TwentyFourBitAddressesUpToFFFF",
         Lines({SRec('2', 0xFFF0, Run(0, 16)), SRec('8', 0, {})}),
         {{0xFFF0, Run(0, 16)}},
         0xFFFF},
        {"ThirtyTwoBitAddresses",
         Lines({SRec('3', 0x1234, {9, 8}), SRec('7', 0, {})}),
         {{0x1234, {9, 8}}},
         0x1235},
        {"LastRecordInFileOrderSetsTheEnd",
         Lines({SRec('1', 0x0200, Run(0, 16)), SRec('1', 0x0100, Run(0x40, 16))}),
         {{0x0200, Run(0, 16)}, {0x0100, Run(0x40, 16)}},
         0x010F},
        {"LfCrAndCrLfLineEndsAndEmptyLines",
         k4At0 + "\n\n" + SRec('1', 0x10, {5}) + "\r" + SRec('1', 0x20, {6}) + "\r\n\r\n" + kEnd,
         {{0x0000, {1, 2, 3, 4}}, {0x0010, {5}}, {0x0020, {6}}},
         0x0020},
        {"LowerCaseAndTrailingBlanks", Lower(k4At0) + "  \t\n", {{0x0000, {1, 2, 3, 4}}}, 0x0003},
        {"LastLineWithoutLineEnd", k4At0, {{0x0000, {1, 2, 3, 4}}}, 0x0003},
        {"WrongChecksumLoadsAndCounts",
         Lines({Corrupt(kHeader), Corrupt(k4At0), kEnd}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         2},
        // A count that disagrees means records went missing: named as such, never as a checksum.
        {"WrongCountStops",
         Lines({k4At0, SRec('5', 2, {}), kEnd}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::WrongCount,
         2},
        {"RightCountThenWrongTwentyFourBitCountStops",
         Lines({k4At0, SRec('5', 1, {}), SRec('6', 2, {})}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::WrongCount,
         3},
        {"CountCarryingDataStops",
         Lines({k4At0, SRec('5', 1, {0xAA}), kEnd}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::CountWithData,
         2},
        {"RecordAfterTheEndRecordStops",
         Lines({k4At0, kEnd, SRec('1', 0x10, {5})}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::AfterEndRecord,
         3},
        {"EmptyLinesAfterTheEndRecordAreFine",
         Lines({k4At0, kEnd, "", "  "}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003},
        {"DataAboveFFFFStopsAtItsLine",
         Lines({k4At0, SRec('2', 0xFFFE, {1, 2, 3})}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::AddressAboveFFFF,
         2},
        {"ThirtyTwoBitAddressAbove64K",
         Lines({SRec('3', 0x00010000, {1})}),
         {},
         std::nullopt,
         0,
         RecordStop::AddressAboveFFFF,
         1},
        {"LineOfNoRecordStops",
         Lines({k4At0, "hello"}),
         {{0x0000, {1, 2, 3, 4}}},
         0x0003,
         0,
         RecordStop::FormatError,
         2},
        {"LeadingBlankStops", Lines({" " + k4At0}), {}, std::nullopt, 0, RecordStop::FormatError, 1},
        {"ReservedTypeS4Stops", Lines({"S4030000FC"}), {}, std::nullopt, 0, RecordStop::FormatError, 1},
        {"CountLongerThanTheLineStops",
         Lines({k4At0.substr(0, k4At0.size() - 2)}),
         {},
         std::nullopt,
         0,
         RecordStop::FormatError,
         1},
        {"CharactersAfterTheChecksumStop",
         Lines({k4At0 + "00"}),
         {},
         std::nullopt,
         0,
         RecordStop::FormatError,
         1},
        {"LineLongerThanAnyRecordStops",
         Lines({"S1FF0000" + std::string(2 * 300, 'A')}),
         {},
         std::nullopt,
         0,
         RecordStop::FormatError,
         1},
        {"NonHexDigitStops", Lines({"S1070000010G0304F0"}), {}, std::nullopt, 0, RecordStop::FormatError, 1},
    };
}

class ReadingSRecords : public ::testing::TestWithParam<SRecordCase> {};

TEST_P(ReadingSRecords, StoresRecordsAndReports) {
    const SRecordCase& c = GetParam();
    HexImage expected = test::Filled(0xFF);
    // Copies without wrapping, since no case here stores past FFFFh.
    for (const auto& [address, bytes] : c.stored)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + address);
    HexImage image = test::Filled(0xFF);
    const RecordReadResult result = ReadSRecords(c.text, image);
    EXPECT_TRUE(test::SameImage(expected, image));
    EXPECT_EQ(result.lastDataEnd, c.lastDataEnd);
    EXPECT_EQ(result.badChecksums, c.badChecksums);
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.stopLine, c.stopLine);
}

// The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(Records, ReadingSRecords, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SRecordCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(SRecordWriter, WritesHeaderSixteenBitRecordsCountAndEnd) {
    HexImage image = test::Filled(0xFF);
    std::copy_n(test::Run(0, 16).begin(), 16, image.begin() + 0x10);
    // The end 001Fh gives two records of 16, 0000h and 0010h. The bytes at 0000h stay FFh and are
    // still written, and the output is framed by an S0 header with no data, an S5 count of 2 and
    // an S9 end.
    const std::string text = SRecordText(image, 0x001F);
    EXPECT_EQ(text, Lines({"S0030000FC", SRec('1', 0, std::vector<std::uint8_t>(16, 0xFF)),
                           SRec('1', 0x10, test::Run(0, 16)), "S5030002FA", "S9030000FC"}));
}

TEST(SRecordWriter, WhatItWritesReadsBackByteForByte) {
    HexImage image;
    for (std::size_t a = 0; a < image.size(); ++a)
        (image)[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    HexImage back = test::Filled(0x00);
    // Writing to FFFFh gives 4096 records of 16, and reading them back must end at FFFFh with no
    // stop and no bad checksums.
    const RecordReadResult result = ReadSRecords(SRecordText(image, 0xFFFF), back);
    EXPECT_EQ(result.stop, RecordStop::None);
    EXPECT_EQ(result.badChecksums, 0u);
    EXPECT_EQ(result.dataRecords, 4096u);
    EXPECT_EQ(result.lastDataEnd, 0xFFFF);
    EXPECT_TRUE(test::SameImage(image, back));
}

}  // namespace
}  // namespace kvqor
