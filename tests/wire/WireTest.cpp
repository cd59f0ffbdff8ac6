// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QTimer>
#include <filesystem>
#include <thread>

#include "link/ControlBytes.h"
#include "link/Identify.h"
#include "sim/Pty.h"
#include "tests/support/Ok.h"
#include "tests/wire/ServedPty.h"
#include "wire/OpenPort.h"
#include "wire/QtEventHost.h"
#include "wire/SerialWire.h"
#include "wire/SimWire.h"

namespace kvqor {
namespace {

class TestHost : public QtEventHost {
public:
    bool answer = true;
    std::vector<std::string> boxes;
    std::vector<std::string> statuses;

    bool Confirm(std::string_view text) override {
        boxes.emplace_back(text);
        return answer;
    }
    void Message(MessageKind, std::string_view text) override { boxes.emplace_back(text); }
    void ShowStatus(std::string_view text) override { statuses.emplace_back(text); }
};

class RealLine : public ::testing::Test {
protected:
    TestHost host;
    RunFlags flags;
    Link link{host, flags};
};

// ---- the QSerialPort wire against the simulator on a pseudo-terminal

class OverPty : public RealLine, public ::testing::WithParamInterface<bool> {};

TEST_P(OverPty, IdentificationPasses) {
    ServedPty pty;
    pty.Start();
    std::string path = pty.Path();
    const auto linkPath =
        std::filesystem::temp_directory_path() / ("kvqor-test-" + std::to_string(::getpid()));
    if (GetParam()) {
        std::filesystem::remove(linkPath);
        std::filesystem::create_symlink(path, linkPath);
        path = linkPath.string();
    }
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(path)));
    link.SetWire(&wire);
    const Identification id = ReadVersion(link, path);
    EXPECT_TRUE(id.found);
    EXPECT_EQ(id.code, "SM/03/0101");
    EXPECT_EQ(host.statuses.back(), "Search Hardware On " + path + " OK");
    EXPECT_TRUE(wire.IsOpen());
    std::filesystem::remove(linkPath);
}

INSTANTIATE_TEST_SUITE_P(Paths, OverPty, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "ThroughASymlink" : "ByPath";
                         });

TEST_F(RealLine, LineDroppedMidReadEndsTheWaitAndClosesThePort) {
    ServedPty pty;
    pty.Firmware().Faults().Add(sim::DropLineAfter({sim::Exchange::Read, 1}, 10));
    pty.Start();
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.Path())));
    int lostCalls = 0;
    wire.OnLineLost([&] { ++lostCalls; });
    link.SetWire(&wire);

    link.SendCommand("06000003");
    std::string got;
    std::uint8_t b = 0;
    while (link.ReadByte(b, kShortReplyMs)) {
        got.push_back(static_cast<char>(b));
        if (got.size() == 130)
            link.SendByte(ctl::DC1);
    }
    EXPECT_GE(got.size(), 130u);
    EXPECT_LE(got.size(), 140u);
    EXPECT_FALSE(wire.IsOpen());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(lostCalls, 1);
    // Sending on the lost line is refused like any closed port, and nothing hangs.
    link.SendByte(ctl::CAN);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Comport Not Found"});
}

// The CAN that opens a frame must be on the line before the pause that follows it, not still
// queued when the output buffer is emptied after the pause.
TEST_F(RealLine, FrameReachesTheProgrammerWholeCanFirst) {
    ServedPty pty;
    pty.Start();
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.Path())));
    link.SetWire(&wire);
    link.SendCommand("05000003");
    std::uint8_t b = 0;
    EXPECT_TRUE(link.ReadByte(b, kLongReplyMs));
    EXPECT_EQ(b, ctl::ACK);
    pty.Stop();
    EXPECT_EQ(pty.Firmware().CanCount(), 1);
    ASSERT_EQ(pty.Firmware().Commands().size(), 1u);
    EXPECT_EQ(pty.Firmware().Commands()[0].command, "05000003");
    EXPECT_EQ(pty.Firmware().Commands()[0].nak, "");
}

TEST_F(RealLine, StopDuringAWaitIsAnsweredAtOnce) {
    ServedPty pty;  // never asked anything, so it stays silent
    pty.Start();
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.Path())));
    link.SetWire(&wire);
    QTimer::singleShot(30, [this] { flags.RequestStop(); });
    std::uint8_t b = 0;
    EXPECT_FALSE(link.ReadByte(b, kLongReplyMs));
    EXPECT_TRUE(flags.ExitRequested());
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Do you want to Stop Command..?"});
    EXPECT_LT(host.Now(), kShortReplyMs);  // woken by the click, not by the deadline
}

TEST_F(RealLine, PauseHandlesNoEvents) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    host.Pause(20);
    EXPECT_FALSE(ran);
    host.PumpEvents(host.Now() + 1000);
    EXPECT_TRUE(ran);
}

// Each block of a transfer waits for a reply byte, so a wait that sleeps out a timer tick before
// it looks at the line costs the tick on every block. A byte that is on the line when the wait
// begins must be taken without the thread going to sleep at all (no voluntary context switch),
// also right after an earlier wait has slept.
TEST_F(RealLine, ReplyOnTheLineIsTakenWithoutSleepingFirst) {
    sim::Pty pty;
    const Result<void> opened = pty.Open();
    ASSERT_TRUE(opened) << opened.Failure().message;
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.SlavePath())));
    link.SetWire(&wire);
    // A second descriptor on the port's side, only to see when the reply has arrived there.
    const int watch = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);
    const auto voluntarySwitches = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    for (char reply : {'A', 'B', 'C'}) {
        host.PumpEvents(host.Now() + 5);  // a wait that sleeps, as the one for the block before
        ASSERT_EQ(::write(pty.Master(), &reply, 1), 1);
        pollfd arrived{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
        const long before = voluntarySwitches();
        std::uint8_t b = 0;
        ASSERT_EQ(link.WaitForByte(b, kShortReplyMs), WaitEnd::Byte);
        EXPECT_EQ(voluntarySwitches() - before, 0) << "the wait slept before taking " << reply;
        EXPECT_EQ(b, reply);
    }
    ::close(watch);
}

// A reply of known length (a block of a read) is announced, and its wait sleeps through it
// instead of waking once per character: at 19200 baud a wake per character is most of a read's
// CPU.
class AnnouncedReply : public RealLine {
protected:
    void SetUp() override {
        const Result<void> opened = pty.Open();
        ASSERT_TRUE(opened) << opened.Failure().message;
        found = Settings();
        ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.SlavePath())));
        link.SetWire(&wire);
    }
    termios Settings() const {
        termios tio{};
        const int fd = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::tcgetattr(fd, &tio), 0);
        ::close(fd);
        return tio;
    }
    void FarEndSends(std::string_view chars) {
        ASSERT_EQ(::write(pty.Master(), chars.data(), chars.size()), static_cast<ssize_t>(chars.size()));
    }
    // `count` blocks from a thread, one character per character time as a real line brings them
    // (never faster, also when the thread was held up); each block `lateMs` after the one before,
    // as a programmer takes a while to turn round.
    std::thread PacedBlocks(int count, std::size_t size, long lateMs = 0) {
        return std::thread([this, count, size, lateMs] {
            const timespec charTime{0, 1'000'000'000L * kBitsPerChar / kLineBaud};
            const timespec late{0, lateMs * 1'000'000L};
            for (int block = 0; block < count; ++block) {
                if (lateMs > 0)
                    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &late, nullptr);
                for (std::size_t i = 0; i < size; ++i) {
                    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &charTime, nullptr);
                    const char c = static_cast<char>('A' + block);
                    [[maybe_unused]] const ssize_t n = ::write(pty.Master(), &c, 1);
                }
            }
        });
    }
    // Reads `count` blocks of `size` that the far end sends at the line's rate, each `lateMs`
    // late, every one announced; the thread's wake-ups for each block after the first.
    std::vector<long> WakeUpsPerBlock(int count, std::size_t size, long lateMs) {
        std::thread farEnd = PacedBlocks(count, size, lateMs);
        std::vector<long> wakeUps;
        for (int block = 0; block < count; ++block) {
            link.ExpectReply(size);
            const long before = WakeUps();
            std::string got;
            std::uint8_t b = 0;
            while (got.size() < size && link.ReadByte(b, kShortReplyMs))
                got.push_back(static_cast<char>(b));
            EXPECT_EQ(got, std::string(size, static_cast<char>('A' + block)));
            if (block > 0)
                wakeUps.push_back(WakeUps() - before);
        }
        farEnd.join();
        return wakeUps;
    }
    static long WakeUps() {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    sim::Pty pty;
    termios found{};  // the terminal's settings before the wire opened it
    SerialWire wire;
};

TEST_F(AnnouncedReply, BlocksAtTheLineRateWakeTheWaitAFewTimesNotPerCharacter) {
    constexpr std::size_t kBlock = 130;
    // The first block shows the line runs at its baud rate; the later ones are slept through (a
    // block that a busy machine delivered in a burst is woken for as the first is).
    const std::vector<long> wakeUps = WakeUpsPerBlock(6, kBlock, 0);
    // Woken once per character, a block costs about as many wake-ups as it has characters.
    EXPECT_LT(*std::min_element(wakeUps.begin(), wakeUps.end()), static_cast<long>(kBlock / 2));

    // A Stop pressed while a reply is slept through is asked at once, and the line is watched
    // again afterwards.
    link.ExpectReply(kBlock);
    QTimer::singleShot(10, [this] { flags.RequestStop(); });
    std::uint8_t b = 0;
    EXPECT_EQ(link.WaitForByte(b, kShortReplyMs), WaitEnd::Stopped);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Do you want to Stop Command..?"});
    QTimer::singleShot(5, [this] { FarEndSends("Q"); });
    const Millis start = host.Now();
    constexpr Millis kLimit = 5000;
    EXPECT_EQ(link.WaitForByte(b, kLimit), WaitEnd::Byte);
    EXPECT_EQ(b, 'Q');
    EXPECT_LT(host.Now() - start, kLimit);
}

TEST_F(AnnouncedReply, ABlockThatBeginsLateIsSleptThroughAllTheSame) {
    // A programmer that takes 20 ms to begin each block: the doze sized for the whole block ends
    // with most of it still to come, and that part must not be woken for once per character.
    const std::vector<long> wakeUps = WakeUpsPerBlock(5, 130, 20);
    // The 20 ms are some 38 characters' time: woken for each, a block costs more than that.
    EXPECT_LT(*std::max_element(wakeUps.begin(), wakeUps.end()), 20);
}

TEST_F(AnnouncedReply, AReplyShorterThanAnnouncedIsTakenAndTheNextByteWakesAtOnce) {
    link.ExpectReply(130);
    FarEndSends("AB");
    std::uint8_t b = 0;
    // Noticed at the deadline instead of at once, but not lost.
    EXPECT_EQ(link.WaitForByte(b, 50), WaitEnd::Byte);
    EXPECT_EQ(b, 'A');
    EXPECT_EQ(link.WaitForByte(b, 50), WaitEnd::Byte);
    EXPECT_EQ(b, 'B');
    EXPECT_EQ(link.WaitForByte(b, 50), WaitEnd::TimeOut);

    // A reply that came whole leaves no hint behind: the one-byte reply after it is taken as it
    // arrives, not at its deadline.
    link.ExpectReply(3);
    FarEndSends("XYZ");
    for (char c : {'X', 'Y', 'Z'}) {
        ASSERT_EQ(link.WaitForByte(b, kShortReplyMs), WaitEnd::Byte);
        EXPECT_EQ(b, c);
    }
    QTimer::singleShot(5, [this] { FarEndSends("\x06"); });
    const Millis start = host.Now();
    constexpr Millis kLimit = 5000;
    ASSERT_EQ(link.WaitForByte(b, kLimit), WaitEnd::Byte);
    EXPECT_EQ(b, ctl::ACK);
    EXPECT_LT(host.Now() - start, kLimit);

    // The terminal is left as it was found when the port closes mid-reply.
    link.ExpectReply(130);
    wire.Close();
    EXPECT_EQ(Settings().c_cc[VMIN], found.c_cc[VMIN]);
}

// The words of a block are held and handed to the system in one go. Held characters count
// against the output buffer, go out in order at Flush() or when enough are held, and go with the
// output buffer when it is emptied.
TEST(SerialWireHeld, HeldCharactersKeepTheirOrderAndGoWithTheOutputBuffer) {
    sim::Pty pty;
    const Result<void> opened = pty.Open();
    ASSERT_TRUE(opened) << opened.Failure().message;
    SerialWire wire;
    ASSERT_TRUE(kvqor::test::Ok(wire.Open(pty.SlavePath())));
    const auto farEnd = [&] {
        std::string got;
        char chunk[256];
        for (int idle = 0; idle < 20;) {
            const ssize_t n = ::read(pty.Master(), chunk, sizeof chunk);
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
                idle = 0;
            } else {
                ++idle;
                ::usleep(2000);
            }
        }
        return got;
    };
    const std::size_t empty = wire.OutFree();
    wire.Put("AB");
    EXPECT_EQ(wire.OutFree(), empty - 2);
    wire.DiscardOutput();
    EXPECT_EQ(wire.OutFree(), empty);
    wire.Put("CD");
    wire.Put("EF");
    wire.Flush();
    EXPECT_EQ(farEnd(), "CDEF");
    const std::string block(200, 'x');
    for (char c : block)
        wire.Put(std::string_view(&c, 1));
    wire.Put("!");
    wire.Close();  // what is still held goes out before the port closes
    EXPECT_EQ(farEnd(), block + "!");
}

TEST(SerialWireOpen, AMissingPortFailsWithTheSystemsReason) {
    SerialWire wire;
    const Result<void> direct = wire.Open("/nonexistent/ttyKVQOR");
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.Failure().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(direct.Failure().message.empty());
    EXPECT_FALSE(wire.IsOpen());
    EXPECT_EQ(wire.OutFree(), 0u);
    const auto opened = OpenPort("/nonexistent/ttyKVQOR");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.Failure(), direct.Failure());
}

TEST(SerialWireErrors, OnlyErrorsOfAVanishedLineCountAsLost) {
    using E = QSerialPort::SerialPortError;
    for (E e : {E::ReadError, E::WriteError, E::ResourceError, E::DeviceNotFoundError})
        EXPECT_TRUE(IsLostLine(e)) << e;
    for (E e : {E::NoError, E::PermissionError, E::OpenError, E::UnsupportedOperationError, E::UnknownError,
                E::TimeoutError, E::NotOpenError}) {
        EXPECT_FALSE(IsLostLine(e)) << e;
    }
}

// ---- the built-in simulated programmer

TEST_F(RealLine, BuiltInSimulatorIdentifiesInRealTime) {
    auto opened = OpenPort("Sim");
    ASSERT_TRUE(opened);
    ASSERT_NE(dynamic_cast<SimWire*>(opened->get()), nullptr);
    link.SetWire(opened->get());
    const Identification id = ReadVersion(link, "sim");
    EXPECT_TRUE(id.found);
    EXPECT_EQ(id.code, "SM/03/0101");
}

TEST_F(RealLine, BuiltInSimulatorDropsAndReconnects) {
    SimWire wire;
    wire.Firmware().Faults().Add(sim::DropLineAfter({sim::Exchange::Identify}, 2));
    link.SetWire(&wire);
    EXPECT_FALSE(ReadVersion(link, "sim").found);
    EXPECT_FALSE(wire.IsOpen());
    wire.Reconnect();
    EXPECT_TRUE(ReadVersion(link, "sim").found);
}

}  // namespace
}  // namespace kvqor
