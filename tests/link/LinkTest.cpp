// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ControlBytes.h"
#include "tests/link/LinkFixture.h"

namespace kvqor {
namespace {

using sim::LineEvent;
using Kind = sim::RecordedBox::Kind;

// This fixture exercises Link::ReadByte against the virtual clock. Virtual time moves only while
// the link waits, so clock.Now() shows when each read ended.
class ReadByteTest : public LinkFixture {};

// A read takes the programmer's characters as fast as they come: handling the events once per
// character would cost more than the character.
TEST_F(ReadByteTest, ByteAlreadyWaitingIsTakenWithoutHandlingEvents) {
    // The byte is queued for time 0 and RunDue delivers it, so it is already waiting before the
    // read starts.
    wire.SendToPcNow("\x06");
    clock.RunDue();
    // PumpSteps counts how often the host handled events. An unchanged count shows the read took
    // the byte without pumping.
    const auto steps = host.PumpSteps();
    std::uint8_t b = 0;
    EXPECT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(b, ctl::ACK);
    EXPECT_EQ(host.PumpSteps() - steps, 0u);
    EXPECT_EQ(clock.Now(), 0);
}

// How each wait ends, and when: the ending a step maps to its text.
class WaitEndingTest;
// The `script` sets up line events and button presses before the wait starts. `end` and `at` are
// the expected result and the virtual time it comes at.
struct EndingCase {
    const char* name;
    void (*script)(WaitEndingTest&);
    WaitEnd end;
    Millis at;
};

// The using-declarations make the fixture's protected members public. Without them the plain
// function pointers in kEndings could not reach them.
class WaitEndingTest : public LinkFixture, public ::testing::WithParamInterface<EndingCase> {
public:
    using LinkFixture::flags;
    using LinkFixture::host;
    using LinkFixture::PressAt;
    using LinkFixture::wire;
};

TEST_P(WaitEndingTest, SaysHowTheWaitEnded) {
    const EndingCase& c = GetParam();
    c.script(*this);
    std::uint8_t b = 0;
    // WaitForByte reports how the wait ended, where ReadByte gives only a bool.
    EXPECT_EQ(link.WaitForByte(b, kShortReplyMs), c.end);
    EXPECT_EQ(clock.Now(), c.at);
}

// A stop answered Yes ends the wait at the press. Force ends it at the press without asking. A
// lost line ends it when the line drops. Silence runs to the full 1500 ms.
const EndingCase kEndings[] = {
    {"Byte", [](WaitEndingTest& f) { f.wire.SendToPc('A', 40); }, WaitEnd::Byte, 40},
    {"TimeOut", [](WaitEndingTest&) {}, WaitEnd::TimeOut, kShortReplyMs},
    {"StopAnsweredYes",
     [](WaitEndingTest& f) {
         // The fixture outlives the wait, so capturing it by reference holds for the whole run.
         f.PressAt(300, [&f] { f.flags.RequestStop(); });
         f.host.AnswerNext(true);
     },
     WaitEnd::Stopped, 300},
    {"Closing", [](WaitEndingTest& f) { f.PressAt(20, [&f] { f.flags.Force(); }); }, WaitEnd::Stopped, 20},
    // A stop confirmed during a send: the wait after it runs out and counts as stopped.
    {"ExitAlreadyRequested", [](WaitEndingTest& f) { f.flags.RequestExit(); }, WaitEnd::Stopped,
     kShortReplyMs},
    {"LineLost", [](WaitEndingTest& f) { f.PressAt(250, [&f] { f.wire.Drop(); }); }, WaitEnd::LineLost, 250},
};

// Each row's own name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Endings, WaitEndingTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& p) {
                             return std::string(p.param.name);
                         });

// The read returns at 700 ms, when the byte arrives, not at the 1500 ms limit, and it leaves the
// time-out flag clear.
TEST_F(ReadByteTest, ReturnsAsSoonAsTheByteArrives) {
    wire.SendToPc('A', 700);
    std::uint8_t b = 0;
    EXPECT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(b, 'A');
    EXPECT_EQ(clock.Now(), 700);
    EXPECT_FALSE(link.TimeOutFlag());
}

// On a time-out the out-parameter is set to 0, even though it started at 55h. The long limit is
// 15000 ms, and a time-out by itself does not request exit.
TEST_F(ReadByteTest, TimesOutAtTheLimitWithValueZero) {
    std::uint8_t b = 0x55;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(clock.Now(), 15000);
    EXPECT_TRUE(link.TimeOutFlag());
    EXPECT_FALSE(flags.ExitRequested());
}

// A byte that lands at exactly the 1500 ms limit is still taken and is not reported as a time-out.
TEST_F(ReadByteTest, ByteReadyTogetherWithTheTimeOutCounts) {
    wire.SendToPc('Z', 1500);
    std::uint8_t b = 0;
    EXPECT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(b, 'Z');
    EXPECT_FALSE(link.TimeOutFlag());
}

// The first read expires at 100 ms. The second gets its own 1500 ms from its start, so a byte at
// 100+1400 = 1500 ms is still taken.
TEST_F(ReadByteTest, EarlierExpiryNeverCutsALaterReadShort) {
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, 100));
    wire.SendToPc('x', clock.Now() + 1400);
    EXPECT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(b, 'x');
}

// A Yes clears the stop request and sets exit. The wait ends at the press, 300 ms, with the byte
// zeroed and one question box logged.
TEST_F(ReadByteTest, StopAnsweredYesEndsTheWaitAndSetsExit) {
    PressAt(300, [this] { flags.RequestStop(); });
    host.AnswerNext(true);
    std::uint8_t b = 1;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(clock.Now(), 300);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(flags.ExitRequested());
    EXPECT_FALSE(flags.StopRequested());
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0], (sim::RecordedBox{Kind::Question, "Do you want to Stop Command..?", 300}));
}

// The deadline stays 1500 ms from the read's start. A press at 1000 ms plus 300 ms in the box
// leaves the read waiting until 1500 ms. A No also clears an exit request already set.
TEST_F(ReadByteTest, StopAnsweredNoKeepsTheOriginalDeadline) {
    flags.RequestExit();  // a No clears it
    PressAt(1000, [this] { flags.RequestStop(); });
    host.AnswerNext(false, /*thinkMs=*/300);
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(clock.Now(), 1500);  // the time spent in the box counted
    EXPECT_FALSE(flags.ExitRequested());
    EXPECT_TRUE(link.TimeOutFlag());
}

// After a No the same read goes on and takes the ACK that arrives at 900 ms.
TEST_F(ReadByteTest, StopAnsweredNoLetsTheSameReadFinish) {
    PressAt(200, [this] { flags.RequestStop(); });
    host.AnswerNext(false);
    wire.SendToPc(ctl::ACK, 900);
    std::uint8_t b = 0;
    EXPECT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(b, ctl::ACK);
    EXPECT_EQ(clock.Now(), 900);
}

// A read on a line already dropped fails at 0 ms without waiting out its 15000 ms limit.
TEST_F(ReadByteTest, ReadOnALineAlreadyLostEndsAtOnce) {
    wire.Drop();
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(clock.Now(), 0);
}

// A drop at 250 ms ends the read then, sets the time-out flag and leaves the link closed.
TEST_F(ReadByteTest, LineLostDuringTheWaitEndsItLikeATimeOut) {
    PressAt(250, [this] { wire.Drop(); });
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(clock.Now(), 250);
    EXPECT_TRUE(link.TimeOutFlag());
    EXPECT_FALSE(link.IsOpen());
}

class SendTest : public LinkFixture {};

// The 15 events are CAN, the two discards, STX, eight characters, ETX and two checksum characters.
// The discards come after a 100 ms pause that follows the CAN.
TEST_F(SendTest, FrameGoesOutInOrderWithPauseAndDiscards) {
    link.SendCommand("0D000000");
    const auto& log = wire.Log();
    ASSERT_EQ(log.size(), 15u);
    EXPECT_EQ(log[0].kind, LineEvent::Kind::Sent);
    EXPECT_EQ(log[0].byte, ctl::CAN);
    EXPECT_EQ(log[0].at, 0);
    EXPECT_EQ(log[1].kind, LineEvent::Kind::DiscardInput);
    EXPECT_EQ(log[2].kind, LineEvent::Kind::DiscardOutput);
    EXPECT_EQ(log[1].at, 100);
    EXPECT_EQ(wire.SentBytes(), std::string("\x18\x02") + "0D000000" + "\x03" + "10");
}

// The '?' arrives at 10 ms, inside the pause, and the 100 ms input discard removes it. `substr(1)`
// skips the leading CAN.
TEST_F(SendTest, ReplyArrivingDuringThePauseIsDropped) {
    wire.SetPeer([this](std::uint8_t b) {
        if (b == ctl::CAN)
            wire.SendToPc('?', clock.Now() + 10);
    });
    link.SendCommand("05000001");
    EXPECT_FALSE(wire.CharReady());
    EXPECT_EQ(wire.SentBytes().substr(1), std::string("\x02") + "05000001" + "\x03" + "09");
}

// A closed line says so once, however many characters were to go: a frame cut short by a lost
// line raised a box per character. A line set again may complain again.
TEST_F(SendTest, ClosedPortSendByteComplainsOnceForTheLineSendCommandIsSilent) {
    // On a dropped line the first character sent raises one "Comport Not Found" box. Every later
    // SendWord, SendByte or SendCommand character stays silent and nothing reaches the wire.
    wire.Drop();
    link.SendWord(0xAB);
    link.SendByte(ctl::ENQ);
    link.SendCommand("05000001");
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].kind, Kind::Error);
    EXPECT_EQ(host.Boxes()[0].text, "Comport Not Found");
    EXPECT_TRUE(wire.SentBytes().empty());

    // Setting the wire again re-arms the complaint, so the next failed send raises a second box.
    link.SetWire(&wire);
    link.SendByte(ctl::ENQ);
    EXPECT_EQ(host.Boxes().size(), 2u);

    // A link that was never given a wire sends its command without raising a box.
    Link noPort(host, flags);
    noPort.SendCommand("05000001");
    EXPECT_EQ(host.Boxes().size(), 2u);
}

// A line lost in the middle of a frame: one box for the rest of it.
TEST_F(SendTest, LineLostInAFrameComplainsOnce) {
    // The peer drops the line on STX. The rest of the frame and the DC3 after it raise one box
    // between them.
    wire.SetPeer([this](std::uint8_t b) {
        if (b == ctl::STX)
            wire.Drop();
    });
    link.SendCommand("0D000000");
    link.SendByte(ctl::DC3);
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, "Comport Not Found");
}

// SendWord sends 3Ch as two hex characters. The stop question, answered Yes, comes up while the
// '3' is going out, and only that character is lost.
TEST_F(SendTest, StopConfirmedDuringASendDropsOnlyThatCharacter) {
    flags.RequestStop();
    host.AnswerNext(true);
    link.SendWord(0x3C);  // the '3' is dropped, the 'C' goes out
    EXPECT_EQ(wire.SentBytes(), "C");
    EXPECT_TRUE(flags.ExitRequested());
}

// With room for two characters, 'c' waits until the hold is lifted at 3000 ms. A stop pressed at
// 1000 ms is still asked about during that wait and answered No.
TEST_F(SendTest, FullOutputBufferWaitsForRoomAndStopStaysLive) {
    wire.HoldOutput(true, /*capacity=*/2);
    link.SendByte('a');
    link.SendByte('b');
    PressAt(1000, [this] { flags.RequestStop(); });
    host.AnswerNext(false);
    PressAt(3000, [this] { wire.HoldOutput(false); });
    link.SendByte('c');
    EXPECT_EQ(clock.Now(), 3000);
    EXPECT_EQ(wire.SentBytes(), "abc");
    EXPECT_EQ(host.Boxes().size(), 1u);  // the stop question, answered No
    EXPECT_TRUE(link.IsOpen());
}

// 4096 characters at ten bits each over 19200 baud take 2133.3 ms, rounded up to 2134. Three
// characters into a buffer of two stall at kSendRoomMs and mark the line lost.
TEST_F(SendTest, LineThatStopsDrainingEndsAsALostLine) {
    // A 4096-character buffer drains in 2134 ms at 19200 baud; a short reply's limit on top.
    EXPECT_EQ(kSendRoomMs, 2134 + 1500);
    wire.HoldOutput(true, /*capacity=*/2);
    link.SendByte('a');
    link.SendByte('b');
    link.SendByte('c');
    EXPECT_EQ(clock.Now(), kSendRoomMs);
    EXPECT_TRUE(link.Stalled());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(wire.OutFree(), 2u);  // what could not go was dropped
    // Every later wait ends at once, as on a lost line, with its usual complaint.
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kShortReplyMs));
    EXPECT_TRUE(link.TimeOutFlag());
    link.SendByte('d');
    EXPECT_EQ(clock.Now(), kSendRoomMs);
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, "Comport Not Found");
    // A line set again starts afresh.
    wire.HoldOutput(false);
    link.SetWire(&wire);
    EXPECT_TRUE(link.IsOpen());
}

// A forced stop at 500 ms ends the wait for room at once. It is not counted as a stall, and 'b' is
// never sent.
TEST_F(SendTest, ForcedStopEndsAWaitForRoomAtOnce) {
    wire.HoldOutput(true, /*capacity=*/1);
    link.SendByte('a');
    PressAt(500, [this] { flags.Force(); });
    link.SendByte('b');
    EXPECT_EQ(clock.Now(), 500);
    EXPECT_TRUE(flags.ExitRequested());
    EXPECT_FALSE(link.Stalled());
    wire.HoldOutput(false);
    EXPECT_EQ(wire.SentBytes(), "a");
}

// The trace callback sees each sent byte, marked '>', and each received byte, marked '<', in the
// order they happen.
TEST_F(SendTest, TraceSeesEveryByteBothWays) {
    std::string seen;
    link.SetTrace([&](TraceDirection d, std::uint8_t b, Millis) {
        seen += d == TraceDirection::Sent ? '>' : '<';
        seen += static_cast<char>(b);
    });
    link.SendByte('Q');
    wire.SendToPc('R', 5);
    std::uint8_t b = 0;
    ASSERT_TRUE(link.ReadByte(b, kShortReplyMs));
    EXPECT_EQ(seen, ">Q<R");
}

}  // namespace
}  // namespace kvqor

namespace kvqor {
namespace {

class ForceStopTest : public LinkFixture {};

// Force ends a read at 0 ms with exit set and no question box, while SendByte still puts its byte
// on the wire.
TEST_F(ForceStopTest, EndsReadsAtOnceWithoutAskingButStillSends) {
    flags.Force();
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(clock.Now(), 0);
    EXPECT_TRUE(flags.ExitRequested());
    link.SendByte(std::uint8_t{0x18});
    EXPECT_EQ(wire.SentBytes(), "\x18");
    EXPECT_TRUE(host.Boxes().empty());
}

}  // namespace
}  // namespace kvqor
