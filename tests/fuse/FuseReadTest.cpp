// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuse/FuseFixture.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

using sim::LineEvent;
using F = FuseField;

// Each test drives the control through the fixture's scripted programmer and virtual wire, then
// checks what the view shows and which bytes went out.
class FuseReadTest : public FuseFixture {
protected:
    // The last three things on the line are both discards and then CAN, at `at`.
    void ExpectAbortedAt(Millis at) {
        const auto& log = wire.Log();
        // ASSERT ends only this helper when the log is too short, so the indexing below never
        // reads before the start of the log; the calling test still runs and reports its other
        // checks.
        ASSERT_GE(log.size(), 3u);
        const LineEvent& can = log[log.size() - 1];
        EXPECT_EQ(log[log.size() - 3].kind, LineEvent::Kind::DiscardInput);
        EXPECT_EQ(log[log.size() - 2].kind, LineEvent::Kind::DiscardOutput);
        EXPECT_EQ(can.kind, LineEvent::Kind::Sent);
        EXPECT_EQ(can.byte, ctl::CAN);
        // The CAN's time is checked to the millisecond, so a caller can tell an abort on a bad
        // byte from an abort after the read's time-out.
        EXPECT_EQ(can.at, at);
    }
};

TEST_F(FuseReadTest, OpeningFor89S53ReadsFuseThenLockAndShowsBoth) {
    Select("AT89S53");
    programmer.Answer("09", "FE");
    programmer.Answer("08", "05");
    std::vector<bool> busyAtCommand;
    // The hook runs when a frame arrives and before it is answered, so it records whether the view
    // was already busy while each read was on the line.
    programmer.OnCommand([this, &busyAtCommand](const std::string&) { busyAtCommand.push_back(view.busy); });

    control.FormActivate();

    EXPECT_EQ(view.title, "Display & Program Fuse...AT89S53");
    EXPECT_FALSE(view.enabled[0]);
    EXPECT_EQ(view.caption[0], "FSTRT");
    EXPECT_EQ(view.fuseBit[0], "Fuse FSTRT");
    EXPECT_EQ(view.Field(F::DisplayFuse1), "Not Present");
    EXPECT_TRUE(view.enabled[1]);
    EXPECT_EQ(view.caption[1], "SPIEN");
    EXPECT_EQ(view.fuseBit[1], "Fuse SPIEN");

    // The 89S opening reads the fuse byte first and the lock byte second, and both commands end in
    // 04, the code of the selected part.
    EXPECT_EQ(programmer.Commands(), (std::vector<std::string>{"09000004", "08000004"}));
    EXPECT_EQ(busyAtCommand, (std::vector<bool>{true, true}));
    // Nothing follows the reads: no ENQ.
    EXPECT_EQ(wire.SentBytes(), Frame("09000004") + Frame("08000004"));

    EXPECT_EQ(view.index[1], 0);  // FEh: bit 0 clear
    // Index 0 shows as Enable(Program) and a set bit shows as Disable(Erase); the lock fields
    // below bear this out with 05h = binary 101.
    EXPECT_EQ(view.Field(F::DisplayFuse2), "Enable(Program)");
    EXPECT_EQ(view.Field(F::DisplayLock1), "Disable(Erase)");   // 05h: bit 2
    EXPECT_EQ(view.Field(F::DisplayLock2), "Enable(Program)");  // bit 1
    EXPECT_EQ(view.Field(F::DisplayLock3), "Disable(Erase)");   // bit 0
    EXPECT_EQ(view.index[0], -1);  // the fuse byte carries no FSTRT for these parts
    // After the lock read the list repeats Read Fuse Complete, so once both reads pass the window
    // ends on the fuse text.
    EXPECT_EQ(view.results, (std::vector<std::string>{"Waiting to Read Fuse", "Read Fuse Complete",
                                                      "Waiting to Read Lock Bit", "Read Lock Complete",
                                                      "Read Fuse Complete"}));
    EXPECT_FALSE(view.busy);
    // The Cancle button receives focus at least once during the opening.
    EXPECT_GT(view.focusCancle, 0);
}

// One AVR opening: the part, the fuse byte the programmer returns, the expected command, the two
// group indexes and the two lock texts that byte should produce.
struct FuseByteCase {
    const char* name;
    const char* part;
    const char* reply;
    const char* command;
    int fuse1;
    int fuse2;
    const char* lock1;
    const char* lock2;
};

class FuseByteShown : public FuseReadTest, public ::testing::WithParamInterface<FuseByteCase> {};

// Taken together the cases fix the AVR bits: A1 (bits 7, 5 and 0) gives both groups 1 and Lock1
// Disable, and 40 (bit 6) gives only Lock2 Disable, so the two fuses come from bits 0 and 5, Lock1
// from bit 7 and Lock2 from bit 6.
TEST_P(FuseByteShown, OneReadOfTheFuseByteFillsFusesAndLockBits) {
    const FuseByteCase& c = GetParam();
    Select(c.part);
    programmer.Answer("09", c.reply);
    control.FormActivate();

    // For these parts the opening sends only the fuse read, because the lock bits are decoded from
    // the same byte.
    EXPECT_EQ(programmer.Commands(), std::vector<std::string>{c.command});
    EXPECT_EQ(view.index[0], c.fuse1);
    EXPECT_EQ(view.index[1], c.fuse2);
    EXPECT_EQ(view.Field(F::DisplayFuse1), c.fuse1 ? "Disable(Erase)" : "Enable(Program)");
    EXPECT_EQ(view.Field(F::DisplayFuse2), c.fuse2 ? "Disable(Erase)" : "Enable(Program)");
    EXPECT_EQ(view.Field(F::DisplayLock1), c.lock1);
    EXPECT_EQ(view.Field(F::DisplayLock2), c.lock2);
    // The third lock field is not filled from the AVR fuse byte and stays Not Present.
    EXPECT_EQ(view.Field(F::DisplayLock3), "Not Present");
    EXPECT_EQ(view.Result(), "Read Fuse Complete");
    // A successful opening read sends only its frame, with no CAN or ENQ after it.
    EXPECT_EQ(wire.SentBytes(), Frame(c.command));
}

// The lower-case reply gives the same result as the upper-case one, so the reply is read in either
// case; AT90S2323 is the part whose read is framed with code 07 instead of 06.
INSTANTIATE_TEST_SUITE_P(
    Replies, FuseByteShown,
    ::testing::Values(
        FuseByteCase{"UpperCase", "AT90S2313", "A1", "09000006", 1, 1, "Disable(Erase)", "Enable(Program)"},
        FuseByteCase{"LowerCase", "AT90S2313", "a1", "09000006", 1, 1, "Disable(Erase)", "Enable(Program)"},
        FuseByteCase{"Code07", "AT90S2323", "40", "09000007", 0, 0, "Enable(Program)", "Disable(Erase)"},
        FuseByteCase{"AllErased", "AT90S8535", "FF", "09000006", 1, 1, "Disable(Erase)", "Disable(Erase)"}),
    kvqor::test::CaseName{});

// The first group's caption and state, and which field reads Not Present, depend only on the part
// name; the second group is SPIEN for every listed part.
struct NameCase {
    const char* part;
    bool fuse1Enabled;
    const char* fuse1Caption;
    const char* fuseBit1;
    FuseField notPresent;
};

// Google Test prints a parameter with a PrintTo found in its namespace; this one prints only the
// part name.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.part;
}

class NameListShown : public FuseReadTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameListShown, CaptionsFollowThePartName) {
    const NameCase& c = GetParam();
    Select(c.part);
    // Both replies are FF, so both reads pass; only the captions and the Not Present field are
    // checked here, not the decoded bits.
    programmer.Answer("09", "FF");
    programmer.Answer("08", "FF");
    control.FormActivate();
    EXPECT_EQ(view.enabled[0], c.fuse1Enabled);
    EXPECT_EQ(view.caption[0], c.fuse1Caption);
    EXPECT_EQ(view.fuseBit[0], c.fuseBit1);
    EXPECT_TRUE(view.enabled[1]);
    EXPECT_EQ(view.caption[1], "SPIEN");
    EXPECT_EQ(view.fuseBit[1], "Fuse SPIEN");
    EXPECT_EQ(view.Field(c.notPresent), "Not Present");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, NameListShown,
    ::testing::Values(NameCase{"AT89S8252", false, "FSTRT", "Fuse FSTRT", F::DisplayFuse1},
                      NameCase{"AT89S53", false, "FSTRT", "Fuse FSTRT", F::DisplayFuse1},
                      NameCase{"AT90S1200", true, "RCEN", "Fuse RCEN", F::DisplayLock3},
                      NameCase{"AT90S2343", true, "RCEN", "Fuse RCEN", F::DisplayLock3},
                      NameCase{"AT90S8535", true, "FSTRT", "Fuse FSTRT", F::DisplayLock3},
                      NameCase{"AT90S2313", true, "FSTRT", "Fuse FSTRT", F::DisplayLock3},
                      NameCase{"AT90S2323", true, "FSTRT", "Fuse FSTRT", F::DisplayLock3}),
    kvqor::test::CaseName{});

TEST_F(FuseReadTest, TheCodeChoosesTheReadAndTheNameOnlyTheCaptions) {
    // A name in no list keeps the captions of the last opening; the code still decides the read.
    Select("AT90S1200");
    programmer.Answer("09", "00");
    control.FormActivate();
    // SetPart changes both the name and the code; the lower-case name matches no caption list, so
    // caption[0] keeps RCEN from AT90S1200, while the title shows the name exactly as given.
    control.SetPart("at90s2313", "06");
    programmer.Answer("09", "21");
    control.FormActivate();
    EXPECT_EQ(view.caption[0], "RCEN");
    EXPECT_EQ(view.title, "Display & Program Fuse...at90s2313");
    EXPECT_EQ(programmer.Commands().back(), "09000006");
    // Reply 21 has bits 5 and 0 set, so under the AVR layout selected by code 06 both groups read
    // 1.
    EXPECT_EQ(view.index, (std::array<int, 2>{1, 1}));
}

TEST_F(FuseReadTest, APartWithoutFusesStartsNoExchange) {
    Select("AT89C51");
    // Opening AT89C51 only sets the title and leaves the default caption Fuse1, with no bytes sent
    // and no result text.
    control.FormActivate();
    EXPECT_TRUE(wire.SentBytes().empty());
    EXPECT_EQ(view.caption[0], "Fuse1");
    EXPECT_EQ(view.title, "Display & Program Fuse...AT89C51");
    EXPECT_TRUE(view.results.empty());
}

// abortAfterFrame is the delay, in virtual milliseconds, from the programmer receiving the read
// frame to the CAN.
struct ReadFailCase {
    const char* name;
    const char* reply;
    const char* result;
    Millis abortAfterFrame;
};

class ReadFailure : public FuseReadTest, public ::testing::WithParamInterface<ReadFailCase> {};

TEST_P(ReadFailure, EndsWithItsTextAndCanAndLeavesTheControlsAsTheyWere) {
    const ReadFailCase& c = GetParam();
    Select("AT90S2313");
    programmer.Answer("09", c.reply);
    control.FormActivate();

    EXPECT_EQ(view.Result(), c.result);
    // The reply's first byte arrives 1 ms after the frame and each further byte 1 ms after the one
    // before, so a bad byte at position n aborts at frame time plus n.
    ExpectAbortedAt(programmer.LastFrameAt() + c.abortAfterFrame);
    EXPECT_EQ(wire.SentBytes(), Frame("09000006") + Byte(ctl::CAN));
    // The first opening: no selection and empty fields stay so.
    EXPECT_EQ(view.index, (std::array<int, 2>{-1, -1}));
    for (FuseField f : {F::DisplayFuse1, F::DisplayFuse2, F::DisplayLock1, F::DisplayLock2}) {
        EXPECT_EQ(view.Field(f), "");
    }
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(flags.StopRequested());
}

// The NAK case splits its string so that \x15 and A stay two bytes; written together, the escape
// would take A as a further hex digit. A: fails on the colon at +2 and 53C on the extra C at +3; a
// lone A times out at 1 + 1500 and silence at 1500, so the time-out counts from the last byte
// received.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadFailure,
    ::testing::Values(ReadFailCase{"NakFirst",
                                   "\x15"
                                   "A",
                                   "Read Fuse Error", 1},  // second not awaited
                      ReadFailCase{"LetterOutsideHex", "G1", "Read Fuse Error", 1},
                      ReadFailCase{"NonHexSecond", "A:", "Read Fuse Error", 2},
                      // A stray digit before the reply: "53" would be a value the chip does not hold.
                      ReadFailCase{"CharacterAfterTheTwoDigits", "53C", "Read Fuse Error", 3},
                      ReadFailCase{"OneCharacterOnly", "A", "Read Fuse Time-Out", 1 + 1500},
                      ReadFailCase{"Silence", "", "Read Fuse Time-Out", 1500}),
    kvqor::test::CaseName{});

// AT89S8252 gets no answer to its fuse read, so that read ends with CAN and the lock read still
// follows.
TEST_F(FuseReadTest, AFailedFuseReadAtOpeningIsFollowedByTheLockRead) {
    Select("AT89S8252");
    programmer.Answer("08", "00");
    control.FormActivate();
    EXPECT_EQ(wire.SentBytes(), Frame("09000004") + Byte(ctl::CAN) + Frame("08000004"));
    // Lock byte 00 has bit 2 clear, so Lock1 shows Enable(Program), while the failed fuse read
    // leaves Fuse2 empty.
    EXPECT_EQ(view.Field(F::DisplayLock1), "Enable(Program)");
    EXPECT_EQ(view.Field(F::DisplayFuse2), "");
    EXPECT_EQ(view.Result(), "Can Not Read Fuse");  // the lock read passed, the fuse read did not
}

// The fuse read passes with 01, whose bit 0 gives Disable(Erase); the lock read then receives a
// NAK, and its error text remains the final result.
TEST_F(FuseReadTest, AFailedLockReadAtOpeningKeepsItsOwnText) {
    Select("AT89S8252");
    programmer.Answer("09", "01");
    programmer.Answer("08", "\x15");
    control.FormActivate();
    EXPECT_EQ(view.Result(), "Read Lock Error");
    EXPECT_EQ(view.Field(F::DisplayFuse2), "Disable(Erase)");
    EXPECT_EQ(wire.SentBytes().back(), static_cast<char>(ctl::CAN));
}

TEST_F(FuseReadTest, FieldsAreEmptiedAtEveryOpeningButTheGroupsKeepTheirSelection) {
    Select("AT90S2313");
    programmer.Answer("09", "A1");
    control.FormActivate();
    control.FormClose();
    control.FormActivate();  // the programmer is silent now
    EXPECT_EQ(view.Result(), "Read Fuse Time-Out");
    // Each activation empties the read fields before it reads; the Not Present text stays, and the
    // group indexes set by the first read's A1 are not reset.
    EXPECT_EQ(view.Field(F::DisplayFuse1), "");
    EXPECT_EQ(view.Field(F::DisplayLock1), "");
    EXPECT_EQ(view.Field(F::DisplayLock3), "Not Present");
    EXPECT_EQ(view.index, (std::array<int, 2>{1, 1}));
}

// --- the Read button

struct ReadButtonCase {
    const char* name;
    const char* part;
    const char* lockReply;  // nullptr: the part has no lock byte
    const char* fuseReply;
    const char* result;
    const char* lock1;  // DisplayLock1 afterwards
};

class ReadButton : public FuseReadTest, public ::testing::WithParamInterface<ReadButtonCase> {};

// After an opening with every bit programmed, the Read button reads the lock byte first on parts
// that have one, then the fuse byte, and ends the exchange with ENQ whether the reads passed or
// not.
TEST_P(ReadButton, ReadsLockThenFuseAndAlwaysEndsWithEnq) {
    const ReadButtonCase& c = GetParam();
    Select(c.part);
    // The part code from its fuse layout supplies the last two characters of every expected
    // command.
    const std::string code(FindFuseLayout(control.CurCode())->code);
    // An opening that shows every bit programmed.
    programmer.Answer("09", "00");
    programmer.Answer("08", "00");
    control.FormActivate();
    // Both counts are taken after the opening, so only the Read button's commands and bytes are
    // compared.
    const std::size_t from = wire.SentBytes().size();
    const std::size_t commandsBefore = programmer.Commands().size();
    if (c.lockReply != nullptr)
        programmer.Answer("08", c.lockReply);
    programmer.Answer("09", c.fuseReply);

    control.ReadFuseClick();

    std::vector<std::string> expected;
    std::string line;
    if (c.lockReply != nullptr) {
        expected.push_back("080000" + code);
        line += Frame("080000" + code);
        // In these cases a reply shorter than two characters is silence, which ends that read with
        // CAN before the next frame or the ENQ.
        if (std::string(c.lockReply).size() < 2)
            line += Byte(ctl::CAN);
    }
    expected.push_back("090000" + code);
    line += Frame("090000" + code);
    if (std::string(c.fuseReply).size() < 2)
        line += Byte(ctl::CAN);
    line += Byte(ctl::ENQ);

    EXPECT_EQ(
        std::vector<std::string>(programmer.Commands().begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                 programmer.Commands().end()),
        expected);
    EXPECT_EQ(SentSince(from), line);
    EXPECT_EQ(view.Result(), c.result);
    // Lock1 changes only when a read that carries it passes: 04 sets bit 2 for the 89S lock byte
    // and 80 sets bit 7 for the AVR fuse byte, while a silent read keeps Enable(Program) from the
    // 00 opening.
    EXPECT_EQ(view.Field(F::DisplayLock1), c.lock1);
    EXPECT_FALSE(view.busy);
}

// FuseSilent still shows Lock1 from its passed lock read, yet the final text reports the failed
// fuse read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadButton,
    ::testing::Values(
        ReadButtonCase{"BothRead", "AT89S8252", "04", "01", "Read Fuse Complete", "Disable(Erase)"},
        // The lock fields keep the texts of the opening; a failed read never ends on "Complete".
        ReadButtonCase{"LockSilentFuseRead", "AT89S8252", "", "01", "Can Not Read Fuse", "Enable(Program)"},
        ReadButtonCase{"FuseSilent", "AT89S8252", "04", "", "Can Not Read Fuse", "Disable(Erase)"},
        ReadButtonCase{"AvrRead", "AT90S2313", nullptr, "80", "Read Fuse Complete", "Disable(Erase)"},
        ReadButtonCase{"AvrSilent", "AT90S2313", nullptr, "", "Can Not Read Fuse", "Enable(Program)"}),
    kvqor::test::CaseName{});

}  // namespace
}  // namespace kvqor
