// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include "link/ControlBytes.h"
#include "link/Identify.h"
#include "link/PortName.h"
#include "tests/link/LinkFixture.h"
#include "tests/support/CaseName.h"

namespace kvqor {
namespace {

using kvqor::test::PrintTo;

using Kind = sim::RecordedBox::Kind;

// A programmer scripted byte by byte: it answers the frame's last character with `afterFrame`
// and the DC3 with `afterDc3`, each character 1 ms after the previous.
class IdentifyTest : public LinkFixture {
protected:
    // Each call to the peer is one byte the PC sent. The thirteenth byte is the frame's last
    // checksum character. The reply characters are queued at Now()+1, +2 and so on. For example,
    // "KV010203C7" arrives from 1 to 10 ms after the frame ends.
    void Script(std::string afterFrame, std::string afterDc3) {
        // The lambda is mutable so `count` keeps growing across calls. It holds its own copies of
        // both replies, so they outlive this call to Script.
        wire.SetPeer([this, afterFrame, afterDc3, count = 0](std::uint8_t b) mutable {
            ++count;
            const std::string* reply = nullptr;
            if (count == 13)
                reply = &afterFrame;  // CAN STX, 8 characters, ETX, two checksum characters
            // Only a DC3 sent after the whole frame is answered. A peer that never gets a DC3
            // never sends `afterDc3`.
            if (b == ctl::DC3 && count > 13)
                reply = &afterDc3;
            if (reply == nullptr)
                return;
            Millis t = clock.Now();
            for (char c : *reply)
                wire.SendToPc(static_cast<std::uint8_t>(c), ++t);
        });
    }
};

// The sent bytes are CAN, STX, the eight-character command, ETX and its two checksum characters,
// then DC3 once the reply checks out, then a closing CAN. The reply's eight characters are shown
// as 2/2/4 split by slashes.
TEST_F(IdentifyTest, SuccessTranscriptAndCode) {
    // "KV010203" sums to 1C7h, so its checksum is C7
    Script("KV010203C7", "\x06");
    const Identification id = ReadVersion(link, PortLabel("Com2"));
    EXPECT_TRUE(id.found);
    EXPECT_EQ(id.code, "KV/01/0203");
    // The checksum "10" here is 0Dh+00h+00h+00h plus 3, just as "05000001" carries "09" elsewhere.
    EXPECT_EQ(wire.SentBytes(), std::string("\x18\x02") + "0D000000\x03" + "10" + "\x13\x18");
    EXPECT_EQ(wire.ReceivedBytes(), "KV010203C7\x06");
    EXPECT_EQ(host.Statuses(),
              (std::vector<std::string>{"Waiting to Initial Hardware", "Search Hardware On Com2 OK"}));
    // A found programmer raises no message box; the outcome shows only in the status line.
    EXPECT_TRUE(host.Boxes().empty());
}

// The checksum's hex digits are compared without regard to case: "c7" counts as C7.
TEST_F(IdentifyTest, LowerCaseChecksumIsAccepted) {
    Script("KV010203c7", "\x06");
    EXPECT_TRUE(ReadVersion(link, "Com1").found);
}

// One way for identification to fail. `dc3Sent` says whether the reply got far enough to be
// acknowledged with DC3.
struct FailCase {
    const char* name;
    std::string afterFrame;
    std::string afterDc3;
    bool dc3Sent;
    Millis endsAt;  // when the box appears, counted from the frame's end
};

class IdentifyFailure : public IdentifyTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(IdentifyFailure, ShowsHardwareNotFoundThenCan) {
    const FailCase& c = GetParam();
    Script(c.afterFrame, c.afterDc3);
    const Identification id = ReadVersion(link, "Com1");
    EXPECT_FALSE(id.found);
    EXPECT_TRUE(id.code.empty());
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].kind, Kind::Error);
    EXPECT_EQ(host.Boxes()[0].text, "Hardware Not Found");
    // The frame ends at 100 ms because the send pauses 100 ms after its leading CAN. `endsAt` is
    // counted from there.
    EXPECT_EQ(host.Boxes()[0].at, 100 + c.endsAt);
    const std::string sent = wire.SentBytes();
    EXPECT_EQ(sent.back(), static_cast<char>(ctl::CAN));
    // A DC3 goes out only after a reply whose checksum matched, so the wrong-checksum and
    // short-code rows never send one.
    EXPECT_EQ(sent.find('\x13') != std::string::npos, c.dc3Sent);
    // The CAN follows the box.
    EXPECT_GE(wire.Log().back().at, host.Boxes()[0].at);
    EXPECT_EQ(host.Status(), "Waiting to Initial Hardware");
}

// Worked endings, counted from the frame's end: silence waits the 1500 ms short-reply limit. A bad
// checksum fails at 10 ms, on its tenth character. A NAK arrives at 11 ms, after the DC3 sent at
// 10 ms. Silence after the DC3 gives 10+1500 ms. A six-character code waits 1500 ms after its
// sixth character for the rest.
INSTANTIATE_TEST_SUITE_P(Cases, IdentifyFailure,
                         ::testing::Values(FailCase{"Silence", "", "", false, 1500},
                                           FailCase{"WrongChecksum", "KV010203C6", "\x06", false, 10},
                                           FailCase{"NoAck", "KV010203C7", "\x15", true, 11},
                                           FailCase{"SilentAfterDc3", "KV010203C7", "", true, 10 + 1500},
                                           FailCase{"ShortCode", "KV0102", "", false, 6 + 1500}),
                         kvqor::test::CaseName{});

// Only Com1 to Com4, in any case, get a number and map to /dev/ttyS0 to /dev/ttyS3. Other bare
// names go under /dev, absolute paths stay as they are, and names holding a slash are taken from
// the current folder. PortLabel rewrites only Com names, as "Com" plus the digit.
TEST(PortNames, ComPortsMapToTheFirstFourSerialPorts) {
    EXPECT_EQ(ComNumber("Com1"), 1);
    EXPECT_EQ(ComNumber("COM4"), 4);
    EXPECT_EQ(ComNumber("Com5"), 0);
    EXPECT_EQ(ComNumber("ttyUSB0"), 0);
    EXPECT_EQ(SystemPortPath("Com1"), "/dev/ttyS0");
    EXPECT_EQ(SystemPortPath("Com4"), "/dev/ttyS3");
    EXPECT_EQ(SystemPortPath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SystemPortPath("/tmp/ttyKVQOR"), "/tmp/ttyKVQOR");
    EXPECT_EQ(SystemPortPath("pts/3"), (std::filesystem::current_path() / "pts/3").string());
    EXPECT_EQ(PortLabel("com3"), "Com3");
    EXPECT_EQ(PortLabel("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace kvqor
