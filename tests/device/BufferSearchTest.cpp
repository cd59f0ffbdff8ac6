// SPDX-License-Identifier: GPL-3.0-or-later
// Finding bytes in the buffer and listing where it differs from a chip's image.

#include <gtest/gtest.h>

#include <string>

#include "device/BufferSearch.h"
#include "device/ImageCompare.h"

namespace kvqor {
namespace {

// ParseHexBytes takes pairs of hex digits in either case, split by spaces or commas, with runs of
// separators allowed. Each byte needs both digits.
TEST(BufferSearchTest, HexBytesAndAddressesAsTyped) {
    const auto bytes = ParseHexBytes("02 00,3f  A5");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x02, 0x00, 0x3F, 0xA5}));
    // Refused: empty or blank text, a lone digit, a pair with a trailing single digit, a non-hex
    // letter, and a dash, which does not count as a separator.
    for (const char* bad : {"", "  ", "2", "02 0", "0G", "02-00"})
        EXPECT_FALSE(ParseHexBytes(bad)) << bad;

    // One address can be written as bare digits, with a trailing h, with a 0x prefix, or with
    // spaces around it, in either case.
    for (const auto& [text, value] :
         {std::pair{"7F0", 0x7F0}, {"7f0h", 0x7F0}, {"0x7F0", 0x7F0}, {" FFFF ", 0xFFFF}, {"0", 0}}) {
        const auto address = ParseHexAddress(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(*address, value) << text;
    }
    // A prefix or suffix with no digits is refused, as are a value past 16 bits (10000h), a stray
    // letter after the digits and a minus sign.
    for (const char* bad : {"", "h", "0x", "10000", "7F0g", "-1"})
        EXPECT_FALSE(ParseHexAddress(bad)) << bad;
}

TEST(BufferSearchTest, FindsForwardsAndBackwardsWithinTheRange) {
    HexImage image;
    image.fill(0xFF);
    const std::string text = "KVQOR";
    // The text starts at 07FBh, so its five bytes take 07FBh..07FFh and its last byte lands on the
    // last address of a 2K range.
    for (std::size_t at : {0x0010u, 0x0200u, 0x07FBu}) {
        for (std::size_t i = 0; i < text.size(); ++i)
            image[at + i] = static_cast<std::uint8_t>(text[i]);
    }
    const std::vector<std::uint8_t> needle(text.begin(), text.end());
    const auto find = [&](std::uint16_t last, std::uint32_t from, SearchDirection d) {
        return FindBytes(image, last, needle, from, d);
    };
    // from is an inclusive start address and last is the inclusive end of the searched range.
    EXPECT_EQ(find(0x7FF, 0, SearchDirection::Next), 0x0010);
    // Starting one past 0010h skips that match and finds the next one.
    EXPECT_EQ(find(0x7FF, 0x0011, SearchDirection::Next), 0x0200);
    EXPECT_EQ(find(0x7FF, 0x0201, SearchDirection::Next), 0x07FB);        // ends on the last byte
    // 07FBh + 5 − 1 = 07FFh, which is beyond an end of 07FEh.
    EXPECT_EQ(find(0x7FE, 0x0201, SearchDirection::Next), std::nullopt);  // would run past it
    // No match starts at or after 07FCh, and the search does not wrap round to the earlier
    // matches.
    EXPECT_EQ(find(0x7FF, 0x07FC, SearchDirection::Next), std::nullopt);
    // For Previous, a from above the range still finds the highest match inside it.
    EXPECT_EQ(find(0x7FF, 0xFFFF, SearchDirection::Previous), 0x07FB);
    // For Previous, from is the highest start allowed, so the match at 0200h is passed over in
    // favour of 0010h.
    EXPECT_EQ(find(0x7FF, 0x01FF, SearchDirection::Previous), 0x0010);
    EXPECT_EQ(find(0x7FF, 0x000F, SearchDirection::Previous), std::nullopt);
    // An empty needle is never found.
    EXPECT_EQ(FindBytes(image, 0xFFFF, {}, 0, SearchDirection::Next), std::nullopt);

    // A needle at the very top of the address space, reached without wrapping round.
    image[0xFFFE] = 0x12;
    image[0xFFFF] = 0x34;
    const std::vector<std::uint8_t> top{0x12, 0x34};
    // The pair ends exactly on FFFFh, so its end, one past it, is 10000h: this only fits in a
    // value wider than 16 bits.
    EXPECT_EQ(FindBytes(image, 0xFFFF, top, 0x8000, SearchDirection::Next), 0xFFFE);
    EXPECT_EQ(FindBytes(image, 0xFFFF, top, 0xFFFF, SearchDirection::Previous), 0xFFFE);
}

TEST(ImageCompareTest, ListsTheFirstDifferencesAndCountsAll) {
    HexImage buffer;
    buffer.fill(0xFF);
    HexImage chip = buffer;
    chip[0x0003] = 0x00;
    chip[0x07FF] = 0x7E;
    chip[0x0800] = 0x00;  // past the part: not compared
    // Each ByteDifference is address, buffer byte, chip byte. Only 0000h..last is compared, so the
    // byte at 0800h is ignored.
    ImageDifferences d = CompareImages(buffer, chip, 0x07FF);
    EXPECT_EQ(d.total, 2u);
    EXPECT_EQ(d.listed, (std::vector<ByteDifference>{{0x0003, 0xFF, 0x00}, {0x07FF, 0xFF, 0x7E}}));

    chip.fill(0x00);  // a blank buffer against an all-zero chip
    // FFh against 00h everywhere: every one of the 10000h addresses differs.
    d = CompareImages(buffer, chip, 0xFFFF);
    EXPECT_EQ(d.total, 0x10000u);
    // total counts every difference, but listed stops at kListedDifferences entries.
    ASSERT_EQ(d.listed.size(), kListedDifferences);
    // The kept entries are the lowest addresses, in ascending order starting at 0000h.
    EXPECT_EQ(d.listed.back().address, kListedDifferences - 1);
}

}  // namespace
}  // namespace kvqor
