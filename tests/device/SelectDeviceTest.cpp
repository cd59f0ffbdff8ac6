// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "device/FuseLayout.h"
#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

using Kind = Notice::Kind;
// The notices the tests expect from SelectDeviceChange, compared by kind and text.
const Notice kAdapter{Kind::AdapterPrompt, "This Device Used With Adapter AT90S8535"};
const Notice kOverEnd{Kind::Warning, "End Buffer Over End Device"};

// Entries are scanned in enum order from 0 to kDeviceEntryCount - 1. ExpectedEntries must list
// them in the same order, because the two vectors are compared as a whole.
std::vector<DeviceEntry> EnabledEntries(const Workspace& ws) {
    std::vector<DeviceEntry> on;
    for (std::size_t i = 0; i < kDeviceEntryCount; ++i) {
        const auto entry = static_cast<DeviceEntry>(i);
        if (ws.IsEnabled(entry))
            on.push_back(entry);
    }
    return on;
}

// One catalogue part as written in the documentation: its index in the select box, the texts the
// workspace should show, and its lock-bit count.
struct PartCase {
    int index;
    const char* name;
    const char* algo;
    const char* lockBits;
    const char* end;
    const char* code;
    int locks;
    // For AT89C1051 (end 03FFh) the sum is 0400h × FFh = 3FC00h, which keeps only its low 16 bits,
    // FC00H. For AT89C55 (end 4FFFh) it is 5000h × FFh = 4FB000h, shown as B000H.
    const char* sumOfFF;  // Buffer_Sum with every buffer byte FFh
};

// Lets gtest print a failing parameter as the part's name instead of raw bytes.
void PrintTo(const PartCase& c, std::ostream* os) {
    *os << c.name;
}

// Written out from the catalogue's documentation, not from the table in the code.
const PartCase kParts[] = {
    {0, "AT89C1051", "89CX051", "0002", "03FF", "01", 2, "FC00H"},
    {1, "AT89C2051", "89CX051", "0002", "07FF", "01", 2, "F800H"},
    {2, "AT89C4051", "89CX051", "0002", "0FFF", "01", 2, "F000H"},
    {3, "AT89C51", "89C51", "0003", "0FFF", "03", 3, "F000H"},
    {4, "AT89C52", "89C51", "0003", "1FFF", "03", 3, "E000H"},
    {5, "AT89C55", "89C51", "0003", "4FFF", "03", 3, "B000H"},
    {6, "AT89C55WD", "89C51XX", "0003", "4FFF", "05", 3, "B000H"},
    {7, "AT89S8252", "89SXXXX", "0003", "27FF", "04", 3, "D800H"},
    {8, "AT89S53", "89SXXXX", "0003", "2FFF", "04", 3, "D000H"},
    {9, "AT90S1200", "90SXXXX", "0002", "03FF", "06", 2, "FC00H"},
    {10, "AT90S2313", "90SXXXX", "0002", "07FF", "06", 2, "F800H"},
    {11, "AT90S8535", "90SXXXX", "0002", "1FFF", "06", 2, "E000H"},
    {12, "AT90S2343", "90S23XX", "0002", "07FF", "07", 2, "F800H"},
    {13, "AT90S2323", "90S23XX", "0002", "07FF", "07", 2, "F800H"},
};

// Erase, Blank and Read always; locks and fuse by the part; Program, Verify and Auto only with a file.
std::vector<DeviceEntry> ExpectedEntries(const PartCase& c, bool fileLoaded) {
    // Erase and Blank come first, then Program and Verify when a file is loaded.
    std::vector<DeviceEntry> on{DeviceEntry::Erase, DeviceEntry::Blank};
    if (fileLoaded)
        on.insert(on.end(), {DeviceEntry::Program, DeviceEntry::Verify});
    const DeviceEntry locks[] = {DeviceEntry::Lock1, DeviceEntry::Lock2, DeviceEntry::Lock3};
    // Parts with 2 locks get Lock1 and Lock2; parts with 3 also get Lock3.
    for (int i = 0; i < c.locks; ++i)
        on.push_back(locks[i]);
    // The parts with fuses are those whose algorithm code has a fuse layout.
    if (FindFuseLayout(c.code) != nullptr)
        on.push_back(DeviceEntry::Fuse);
    on.push_back(DeviceEntry::Read);
    if (fileLoaded)
        on.push_back(DeviceEntry::Auto);
    return on;
}

class ChoosingAPart : public ::testing::TestWithParam<PartCase> {};

TEST_P(ChoosingAPart, FillsTheFieldsCopiesAndMenu) {
    const PartCase& c = GetParam();
    Workspace ws;
    ws.Buffer.HexBuffer.fill(0xFF);
    // The index is the part's position in the catalogue's select box.
    const Notices notices = ws.SelectDeviceChange(c.index);

    EXPECT_TRUE(ws.DeviceSelected());
    EXPECT_EQ(ws.CurName(), DeviceTable[static_cast<std::size_t>(c.index)].DeviceName);
    EXPECT_EQ(ws.Device_Algo(), c.algo);
    EXPECT_EQ(ws.Device_Vpp(), "+12V");
    // Device_End is the raw end text with an "H" suffix, while CurEnd keeps it bare.
    EXPECT_EQ(ws.Device_End(), std::string(c.end) + "H");
    EXPECT_EQ(ws.CurName(), c.name);
    EXPECT_EQ(ws.CurLockBits(), c.lockBits);
    EXPECT_EQ(ws.CurEnd(), c.end);
    EXPECT_EQ(ws.CurCode(), c.code);
    EXPECT_EQ(ws.DeviceEnd(), HexStr4ToWord(c.end));
    EXPECT_EQ(ws.LockBits(), c.locks);
    // With the buffer all FFh, the sum depends only on the part's end; see sumOfFF.
    EXPECT_EQ(ws.Buffer_Sum(), c.sumOfFF);
    EXPECT_EQ(EnabledEntries(ws), ExpectedEntries(c, false));
    // Only the AT90S8535 asks for its adapter; with no file loaded there is no over-end warning.
    EXPECT_EQ(notices, std::string(c.name) == "AT90S8535" ? Notices{kAdapter} : Notices{});
}

TEST_P(ChoosingAPart, RecomputesLocksAndFuseFromTheNewPart) {
    // AT89S53 enables every lock and the fuse; the next part decides them afresh.
    Workspace ws;
    // The first selection leaves every entry enabled, so a stale lock or fuse entry from the old
    // part would show up in the comparison.
    ws.SelectDeviceChange(8);
    ws.SelectDeviceChange(GetParam().index);
    EXPECT_EQ(EnabledEntries(ws), ExpectedEntries(GetParam(), false));
}

TEST_P(ChoosingAPart, WithAFileLoadedEnablesProgramVerifyAuto) {
    Workspace ws;
    // FileLoaded alone enables Program, Verify and Auto. An end address of 0000h can never pass a
    // part's end, so no warning changes the result.
    ws.Buffer.FileLoaded = true;
    ws.Buffer.BufferEndAddr = 0x0000;
    ws.SelectDeviceChange(GetParam().index);
    EXPECT_EQ(EnabledEntries(ws), ExpectedEntries(GetParam(), true));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ChoosingAPart, ::testing::ValuesIn(kParts), kvqor::test::CaseName{});

TEST(SelectDevice, StartsWithEveryEntryDisabledAndFieldsBlank) {
    // A fresh Workspace has no part chosen, so every menu entry is off and every text field is
    // empty.
    Workspace ws;
    EXPECT_TRUE(EnabledEntries(ws).empty());
    EXPECT_FALSE(ws.DeviceSelected());
    EXPECT_EQ(ws.DeviceEnd(), 0);
    for (const std::string& text :
         {ws.CurName(), ws.CurLockBits(), ws.CurEnd(), ws.CurCode(), ws.Device_Algo(), ws.Device_Vpp(),
          ws.Device_End(), ws.SelectFileName, ws.Buffer_End(), ws.Buffer_Sum()}) {
        EXPECT_EQ(text, "");
    }
}

TEST(SelectDevice, EveryChoiceOnAnEmptyBufferShowsSum0000H) {
    // The buffer is never written here, so the sum is 0000H whatever range each part covers.
    Workspace ws;
    for (const PartCase& c : kParts) {
        ws.SelectDeviceChange(c.index);
        EXPECT_EQ(ws.Buffer_Sum(), "0000H") << c.name;
    }
}

// One over-end case: the loaded file's last address, the part to choose, whether a file is loaded,
// and whether the warning is expected.
struct OverEndCase {
    std::uint16_t bufferEnd;
    int index;
    bool fileLoaded;
    bool warns;
};

void PrintTo(const OverEndCase& c, std::ostream* os) {
    *os << (c.fileLoaded ? "file ending at " + test::HexDigits(c.bufferEnd, 4)
                         : std::string("nothing loaded"))
        << " on part " << c.index << (c.warns ? " warns" : " is quiet");
}

class OverEndWarning : public ::testing::TestWithParam<OverEndCase> {};

TEST_P(OverEndWarning, OnlyWhenTheLoadedFileEndsPastThePart) {
    const OverEndCase& c = GetParam();
    Workspace ws;
    ws.Buffer.FileLoaded = c.fileLoaded;
    ws.Buffer.BufferEndAddr = c.bufferEnd;
    // The warning appears only when a file is loaded and its end address is above the part's end.
    // For AT89C2051, 0800h warns but 07FFh does not.
    EXPECT_EQ(ws.SelectDeviceChange(c.index), c.warns ? Notices{kOverEnd} : Notices{});
}

INSTANTIATE_TEST_SUITE_P(Cases, OverEndWarning,
                         ::testing::Values(OverEndCase{0x0FFF, 1, true, true},     // AT89C2051, end 07FFh
                                           OverEndCase{0x0FFF, 3, true, false},    // AT89C51, end equal
                                           OverEndCase{0x0800, 1, true, true},     // one past the end
                                           OverEndCase{0x07FF, 1, true, false},    // equal: no warning
                                           OverEndCase{0xFFFF, 5, true, true},     // AT89C55
                                           OverEndCase{0x0FFF, 1, false, false}),  // nothing loaded
                         kvqor::test::CaseName{});

TEST(SelectDevice, AdapterPromptOnEveryChangeWhileAT90S8535IsTheCurrentPart) {
    Workspace ws;
    // Choosing the AT90S8535 again still prompts for the adapter.
    EXPECT_EQ(ws.SelectDeviceChange(11), Notices{kAdapter});
    EXPECT_EQ(ws.SelectDeviceChange(11), Notices{kAdapter});
    // An index of -1 (typed text) reapplies the current part, so it prompts again.
    EXPECT_EQ(ws.SelectDeviceChange(-1), Notices{kAdapter});
    // Once another part is chosen the prompt stops.
    EXPECT_EQ(ws.SelectDeviceChange(10), Notices{});
    // With a file past its end: the prompt first, then the warning.
    ws.Buffer.FileLoaded = true;
    ws.Buffer.BufferEndAddr = 0x2000;
    EXPECT_EQ(ws.SelectDeviceChange(11), (Notices{kAdapter, kOverEnd}));
}

TEST(SelectDevice, TypedTextBeforeAnyChoiceKeepsTheEmptyCopies) {
    Workspace ws;
    ws.Buffer.HexBuffer[0] = 0x5A;
    ws.Buffer.HexBuffer[1] = 0x01;
    // Index 14 is one past the last catalogue entry (13), and -5 is below the "nothing" value -1;
    // both leave the workspace unselected.
    for (int index : {-1, 14, -5}) {  // nothing selected, or an index the box cannot have
        EXPECT_EQ(ws.SelectDeviceChange(index), Notices{});
        EXPECT_FALSE(ws.DeviceSelected());
        EXPECT_EQ(ws.CurName(), "");
        EXPECT_EQ(ws.CurEnd(), "");
        EXPECT_EQ(ws.Device_End(), "");
        EXPECT_EQ(ws.Buffer_Sum(), "005AH");  // the device end is 0: only the byte at 0000h
        EXPECT_TRUE(EnabledEntries(ws).empty());
    }
    ws.Buffer.FileLoaded = true;
    ws.Buffer.BufferEndAddr = 0x0001;
    // With no part chosen the device end is 0, so a file ending at 0001h already lies past it.
    EXPECT_EQ(ws.SelectDeviceChange(-1), Notices{kOverEnd});
    ws.Buffer.BufferEndAddr = 0x0000;
    EXPECT_EQ(ws.SelectDeviceChange(-1), Notices{});
}

TEST(SelectDevice, TypedTextAfterAChoiceReappliesTheCurrentPart) {
    Workspace ws;
    ws.SelectDeviceChange(3);  // AT89C51
    // AT89C51 ends at 0FFFh, so the sum counts 22h and leaves out the 33h at 1000h.
    ws.Buffer.HexBuffer[0x0FFF] = 0x22;
    ws.Buffer.HexBuffer[0x1000] = 0x33;  // beyond the part's end
    ws.SelectDeviceChange(-1);
    EXPECT_EQ(ws.CurName(), "AT89C51");
    EXPECT_EQ(ws.Buffer_Sum(), "0022H");
    EXPECT_EQ(EnabledEntries(ws), ExpectedEntries(kParts[3], false));
}

// After a read, the buffer is treated as the part's whole range: the sum covers 0000h to the
// part's end (10h + 20h = 30h), and the 40h at 0800h is outside it.
TEST(ReadPassed, TakesThePartsRangeAsTheBuffer) {
    Workspace ws;
    ws.SelectDeviceChange(1);  // AT89C2051, end 07FFh
    ws.SelectFileName = "old.hex";
    ws.Buffer.HexBuffer[0x0000] = 0x10;
    ws.Buffer.HexBuffer[0x07FF] = 0x20;
    ws.Buffer.HexBuffer[0x0800] = 0x40;  // outside the part
    ws.ReadPassed();
    EXPECT_EQ(ws.Buffer_Sum(), "0030H");
    EXPECT_EQ(ws.Buffer_End(), "07FFH");
    EXPECT_EQ(ws.Buffer.BufferEndAddr, 0x07FF);
    EXPECT_EQ(ws.SelectFileName, "");
    EXPECT_FALSE(ws.Buffer.FileLoaded);
    // FileLoaded stays false, yet Program, Verify and Auto are enabled, because the buffer now
    // holds data read from the part.
    EXPECT_EQ(EnabledEntries(ws), ExpectedEntries(kParts[1], true));
}

// Both backslash and slash count as separators; a path ending in a separator gives an empty name.
TEST(BareFileName, KeepsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(BareFileName("C:\\work\\blink.hex"), "blink.hex");
    EXPECT_EQ(BareFileName("/home/op/fw/blink.HEX"), "blink.HEX");
    EXPECT_EQ(BareFileName("blink.rom"), "blink.rom");
    EXPECT_EQ(BareFileName("dir/"), "");
}

}  // namespace
}  // namespace kvqor
