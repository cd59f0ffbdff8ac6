// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the chip into an image of the caller's own, for comparing it with the buffer: Read's
// bytes on the wire and texts, and the workspace and counters left as they were.

#include "ops/Session.h"
#include "sim/Faults.h"
#include "tests/ops/SessionFixture.h"

namespace kvqor {
namespace {

using sim::Exchange;

class ReadChipTest : public SessionFixture {
protected:
    void SetUp() override {
        Choose("AT89C2051");
        sim::Chip& chip = bench.programmer.Chip("01");
        for (std::size_t a = 0; a < 0x800; ++a)
            chip.Program(a, static_cast<std::uint8_t>(a ^ 0x5A));
        Workspace& ws = session.GetWorkspace();
        ws.SelectFileName = "firmware.hex";
        Buffer().fill(0x11);
        before_ = ws.Buffer.HexBuffer;
        sumBefore_ = ws.Buffer_Sum();
    }

    void ExpectWorkspaceUntouched() {
        const Workspace& ws = session.GetWorkspace();
        EXPECT_TRUE(ws.Buffer.HexBuffer == before_);
        EXPECT_EQ(ws.SelectFileName, "firmware.hex");
        EXPECT_EQ(ws.Buffer_Sum(), sumBefore_);
        EXPECT_EQ(display.workspaceChanges, 0);
        EXPECT_EQ(session.PassTotal(), 0);
        EXPECT_EQ(session.FailTotal(), 0);
        EXPECT_EQ(session.State(), RunState::Idle);
        EXPECT_FALSE(display.gaugeVisible);
    }

    HexImage before_;
    std::string sumBefore_;
};

TEST_F(ReadChipTest, SendsWhatReadSendsAndFillsOnlyTheGivenImage) {
    HexImage image;
    image.fill(0xEE);
    const Result<void> read = session.ReadChipInto(image);
    ASSERT_TRUE(read);
    EXPECT_EQ(Sent(), "\x18" + FrameBody("06000001") + std::string(31, '\x11') + "\x13\x05");
    for (std::size_t a = 0; a < 0x800; ++a)
        ASSERT_EQ(image[a], static_cast<std::uint8_t>(a ^ 0x5A)) << a;
    EXPECT_EQ(image[0x800], 0xEE);
    EXPECT_EQ(display.lastShown[0], "Read..........Pass");
    ExpectWorkspaceUntouched();
}

TEST_F(ReadChipTest, AFailureLeavesTheImageAndCarriesTheLineText) {
    bench.programmer.Faults().Add(sim::WrongChecksum({Exchange::Read, 2}));
    HexImage image;
    image.fill(0xEE);
    const Result<void> read = session.ReadChipInto(image);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Failure().message, "ReadChecksum Error");
    EXPECT_EQ(display.lastShown[0], "ReadChecksum Error");
    EXPECT_EQ(display.lastShown[1], "Command......Abort");
    EXPECT_EQ(image[0], 0xEE);  // not half the chip's
    ExpectBrokeOff();
    ExpectWorkspaceUntouched();
}

TEST_F(ReadChipTest, RefusedWithoutProgrammerOrDuringAnOperation) {
    Session idle{bench.host, display};
    HexImage image;
    EXPECT_FALSE(idle.ReadChipInto(image));
    ASSERT_FALSE(bench.host.Boxes().empty());
    EXPECT_EQ(bench.host.Boxes().back().text, "Comport Not Connect");

    // Asked again from inside a running operation (a click handled while it waits for Run).
    bool refused = false;
    bench.clock.After(10, [&] {
        refused = !session.ReadChipInto(image);
        session.StopRunClick();
    });
    session.RunOperation(Operation::Read);
    EXPECT_TRUE(refused);
    EXPECT_EQ(Commands().size(), 0u);
}

}  // namespace
}  // namespace kvqor
