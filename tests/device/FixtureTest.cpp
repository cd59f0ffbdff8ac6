// SPDX-License-Identifier: GPL-3.0-or-later
// Files made by real toolchains (sdcc, avr-gcc with avr-objcopy, srec_cat; see
// scripts/make-fixtures.sh): the reader must load exactly the bytes srec_cat puts into a binary
// image of the same file.

#include <gtest/gtest.h>

#include "device/IntelHex.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

const std::filesystem::path kFixtures = KVQOR_DEVICE_FIXTURES;

class ToolchainFile : public ::testing::TestWithParam<const char*> {};

// Each case is a pair of fixtures, name.hex and name.bin. Each file must be non-empty, because
// ReadWholeFile gives an empty string for a file it cannot open.
TEST_P(ToolchainFile, LoadsTheBytesSrecCatSees) {
    const std::string name = GetParam();
    const std::string text = test::ReadWholeFile(kFixtures / (name + ".hex"));
    const std::string binary = test::ReadWholeFile(kFixtures / (name + ".bin"));
    ASSERT_FALSE(text.empty()) << name;
    ASSERT_FALSE(binary.empty()) << name;

    // Both images start as FFh, so bytes the file leaves unset and bytes past the binary's length
    // compare as FFh on both sides.
    HexImage image = test::Filled(0xFF);
    const RecordReadResult result = ReadIntelHex(text, image);
    EXPECT_EQ(result.stop, RecordStop::None);
    EXPECT_EQ(result.badChecksums, 0u);
    EXPECT_GT(result.dataRecords, 0u);

    HexImage expected = test::Filled(0xFF);
    // The binary is taken to start at address 0000h of the image.
    std::copy(binary.begin(), binary.end(), expected.begin());
    EXPECT_TRUE(test::SameImage(expected, image));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolchainFile,
                         ::testing::Values("sdcc_blink51_at89c2051", "avrgcc_blinkavr_at90s2313",
                                           "srec_linear_hole", "srec_segment_crlf", "srec_255byte_records"),
                         kvqor::test::CaseName{});

class FileAbove64K : public ::testing::TestWithParam<const char*> {};

TEST_P(FileAbove64K, StopsAtTheFirstDataRecordInsteadOfWrapping) {
    HexImage image = test::Filled(0xFF);
    const RecordReadResult result = ReadIntelHex(test::ReadWholeFile(kFixtures / GetParam()), image);
    EXPECT_EQ(result.stop, RecordStop::AddressAboveFFFF);
    EXPECT_EQ(result.stopLine, 2u);
    // The stop leaves the image untouched: not one byte of the file is written.
    EXPECT_TRUE(test::SameImage(test::Filled(0xFF), image));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FileAbove64K,
                         ::testing::Values("srec_above64k_linear.hex", "srec_above64k_segment.hex"),
                         kvqor::test::CaseName{});

}  // namespace
}  // namespace kvqor
