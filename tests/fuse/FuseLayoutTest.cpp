// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "device/Catalogue.h"
#include "device/FuseLayout.h"
#include "device/Workspace.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

// Every catalogue index is chosen in turn, and a part's code having a fuse layout must match
// exactly whether the Fuse entry is enabled.
TEST(FuseLayout, ThePartsWithALayoutAreThoseWhoseFuseEntryIsEnabled) {
    Workspace ws;
    for (std::size_t i = 0; i < DeviceTable.size(); ++i) {
        ws.SelectDeviceChange(static_cast<int>(i));
        EXPECT_EQ(FindFuseLayout(DeviceTable[i].DeviceCode) != nullptr, ws.IsEnabled(DeviceEntry::Fuse))
            << DeviceTable[i].DeviceName;
    }
    // An empty code has no layout, which is also the code left when no part is chosen.
    EXPECT_EQ(FindFuseLayout(""), nullptr);
}

TEST(FuseLayout, EveryPartWithFusesIsInANameList) {
    for (const StructureDevice& part : DeviceTable) {
        if (FindFuseLayout(part.DeviceCode) == nullptr)
            continue;
        // Each part with a fuse layout must also find its name list, or the fuse window would have
        // no names to show for it.
        EXPECT_NE(FindFuseNameList(part.DeviceName), nullptr) << part.DeviceName;
    }
    EXPECT_EQ(FindFuseNameList("at90s2313"), nullptr);  // exact, case-sensitive
    EXPECT_EQ(FindFuseNameList(""), nullptr);           // the empty slots of a list match nothing
}

// A value of nullopt means no byte can be built from the given selections.
struct WriteCase {
    const char* code;
    int fuse1;
    int fuse2;
    std::optional<std::uint8_t> value;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << "code " << c.code << " fuse1 " << test::Selection(c.fuse1) << " fuse2 "
        << test::Selection(c.fuse2);
}

class WrittenValueTest : public ::testing::TestWithParam<WriteCase> {};

// Each selection is a radio index, with -1 meaning nothing is selected.
TEST_P(WrittenValueTest, BuildsTheValueFromTheGroupsTheCodeUses) {
    const WriteCase& c = GetParam();
    const FuseLayout* layout = FindFuseLayout(c.code);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(WrittenValue(*layout, {c.fuse1, c.fuse2}), c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, WrittenValueTest,
                         ::testing::Values(WriteCase{"06", 0, 0, 0x00}, WriteCase{"06", 1, 0, 0x01},
                                           WriteCase{"06", 0, 1, 0x20}, WriteCase{"07", 1, 1, 0x21},
                                           // the 89S parts take only SPIEN; Fuse1 plays no part
                                           WriteCase{"04", 1, 0, 0x00}, WriteCase{"04", -1, 1, 0x01},
                                           // a group the code uses without a selection
                                           WriteCase{"06", -1, 0, std::nullopt},
                                           WriteCase{"07", 1, -1, std::nullopt},
                                           WriteCase{"04", 0, -1, std::nullopt}),
                         kvqor::test::CaseName{});

struct CompareCase {
    const char* code;
    std::uint8_t written;
    std::uint8_t readBack;
    bool matches;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << "code " << c.code << " wrote " << test::HexDigits(c.written) << " read "
        << test::HexDigits(c.readBack);
}

class ReadBackTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ReadBackTest, ComparesOnlyTheWrittenBits) {
    const CompareCase& c = GetParam();
    // Every code in these cases has a layout, as WrittenValueTest checks with an assertion, so the
    // dereference is not guarded here.
    EXPECT_EQ(ReadBackMatches(*FindFuseLayout(c.code), c.written, c.readBack), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadBackTest,
                         ::testing::Values(CompareCase{"06", 0x01, 0xC1, true},   // lock bits ignored
                                           CompareCase{"06", 0x01, 0xE1, false},  // bit 5 differs
                                           CompareCase{"07", 0x20, 0x20, true},
                                           CompareCase{"07", 0x21, 0x01, false},
                                           CompareCase{"04", 0x00, 0xFE, true},  // only bit 0
                                           CompareCase{"04", 0x01, 0xFE, false}),
                         kvqor::test::CaseName{});

}  // namespace
}  // namespace kvqor
