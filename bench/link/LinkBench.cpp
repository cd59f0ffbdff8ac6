// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-bench-link: the serial link over the QSerialPort wire and a real pseudo-terminal.
//   1. CPU time used by a 3-second wait for a byte that never comes (goal: under 1 % of a core).
//   2. Round-trip time of one byte: the link sends it, the far end echoes it, the link reads it.
//   3. Characters a second the link sends, unpaced (goal: at least 200,000).
// Usage: kvqor-bench-link [--quick]

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "link/Link.h"
#include "sim/Pty.h"
#include "wire/QtEventHost.h"
#include "wire/SerialWire.h"

namespace {

using namespace kvqor;
using bench::Figure;
using bench::NoFigure;

// Event host for the benches: every question is answered no without waiting, messages go to
// standard error and status text is dropped, so nothing needs a person at the screen.
class BenchHost : public QtEventHost {
public:
    bool Confirm(std::string_view) override { return false; }
    void Message(MessageKind, std::string_view text) override {
        std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data());
    }
    void ShowStatus(std::string_view) override {}
};

// Reads the given clock as seconds in a double: CLOCK_MONOTONIC gives wall time,
// CLOCK_PROCESS_CPUTIME_ID the CPU of the whole process, threads included.
double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The far end of the pseudo-terminal on a thread of its own: echoes what it reads, or only counts it.
class FarEnd {
public:
    // The pipe is made before the thread starts, so Run always sees both ends of `stop_`.
    FarEnd(int master, bool echo) : master_(master), echo_(echo) {
        if (::pipe(stop_) != 0)
            std::perror("pipe");
        thread_ = std::thread([this] { Run(); });
    }
    // One byte on the pipe wakes the thread's poll and makes Run return; the descriptors are
    // closed only after the join, so the thread never polls a closed one.
    ~FarEnd() {
        const char b = 0;
        [[maybe_unused]] const auto n = ::write(stop_[1], &b, 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    long Received() const { return received_.load(); }

private:
    // Sleeps in poll with no time-out until the master has data or a stop arrives; the stop is
    // checked first, so it wins even with data still waiting.
    void Run() {
        std::array<char, 65536> buf{};
        for (;;) {
            std::array<pollfd, 2> fds{{{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            const ssize_t n = ::read(master_, buf.data(), buf.size());
            if (n <= 0)
                continue;
            // Counted before any echo, so Throughput compares bytes that arrived with bytes sent.
            received_ += n;
            if (echo_) {
                // Partial writes are retried until all `n` bytes are echoed back.
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(master_, buf.data() + done, static_cast<std::size_t>(n - done));
                    if (w > 0)
                        done += w;
                }
            }
        }
    }

    int master_;
    bool echo_;
    int stop_[2] = {-1, -1};
    std::atomic<long> received_{0};
    std::thread thread_;
};

// Members are built in declaration order, so `host` and `flags` exist before `link` takes them;
// they are destroyed in reverse, the link before the wire and the pty.
struct Line {
    sim::Pty pty;
    SerialWire wire;
    BenchHost host;
    RunFlags flags;
    Link link{host, flags};

    // The pseudo-terminal must be open before its slave path can be given to the wire; the link
    // gets the wire only after both succeed.
    bool Open() {
        if (const Result<void> opened = pty.Open(); !opened) {
            std::fprintf(stderr, "no pseudo-terminal: %s\n", opened.Failure().message.c_str());
            return false;
        }
        if (const Result<void> opened = wire.Open(pty.SlavePath()); !opened) {
            std::fprintf(stderr, "cannot open %s: %s\n", pty.SlavePath().c_str(),
                         opened.Failure().message.c_str());
            return false;
        }
        link.SetWire(&wire);
        return true;
    }
};

// Nothing reads or writes the master here, so ReadByte should time out; 30 ms of CPU over a 3 s
// wait would be 1 %, the goal's limit.
void IdleWait(Millis waitMs) {
    Line line;
    if (!line.Open()) {
        NoFigure("link.idle_wait_cpu", "% core", "<= 1", "no pseudo-terminal");
        return;
    }
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::uint8_t b = 0;
    const bool got = line.link.ReadByte(b, waitMs);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    std::printf(
        "idle wait:   %.3f s waited for a byte that never came (%s), CPU %.2f ms = %.3f %% of one core"
        " (goal < 1 %%)\n",
        wall, got ? "a byte came!" : "time-out", cpu * 1e3, 100.0 * cpu / wall);
    if (got)
        NoFigure("link.idle_wait_cpu", "% core", "<= 1", "a byte came");
    else
        Figure("link.idle_wait_cpu", 100.0 * cpu / wall, "% core", "<= 1",
               "a wait for a byte that never comes");
}

void RoundTrip(int count) {
    Line line;
    if (!line.Open()) {
        NoFigure("link.round_trip_median", "us", "-", "no pseudo-terminal");
        return;
    }
    FarEnd echo(line.pty.Master(), true);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(count));
    // Letters cycle A to Z; each sample spans the send, the far end's echo and the read.
    for (int i = 0; i < count; ++i) {
        const double t0 = Seconds(CLOCK_MONOTONIC);
        line.link.SendByte(static_cast<char>('A' + i % 26));
        std::uint8_t b = 0;
        // The first missing echo ends the run with no figure.
        if (!line.link.ReadByte(b, kShortReplyMs)) {
            std::printf("round trip:  no echo after %d bytes\n", i);
            NoFigure("link.round_trip_median", "us", "-", "no echo");
            return;
        }
        us.push_back((Seconds(CLOCK_MONOTONIC) - t0) * 1e6);
    }
    // Sorted for the indices: with 2000 samples the median is element 1000 and the 99th percentile
    // element 1980; with 200, elements 100 and 198.
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf(
        "round trip:  one byte there and back over the pty, %d times: median %.0f us, mean %.0f us,"
        " 99th percentile %.0f us\n",
        count, us[us.size() / 2], sum / static_cast<double>(us.size()), us[us.size() * 99 / 100]);
    Figure("link.round_trip_median", us[us.size() / 2], "us", "-", "one byte there and back");
    Figure("link.round_trip_p99", us[us.size() * 99 / 100], "us", "-");
}

void Throughput(long count) {
    Line line;
    if (!line.Open()) {
        NoFigure("link.throughput", "chars/s", ">= 200000", "no pseudo-terminal");
        return;
    }
    // The far end only counts here, so the sending is never slowed by replies.
    FarEnd drain(line.pty.Master(), false);
    const double t0 = Seconds(CLOCK_MONOTONIC);
    for (long i = 0; i < count; ++i)
        line.link.SendByte(static_cast<char>('0' + i % 10));
    const Millis giveUp = line.host.Now() + 10'000;
    // Pumps the host's events in 1 ms slices rather than sleeping, for at most 10 s on the host's
    // clock, until every byte has arrived.
    while (drain.Received() < count && line.host.Now() < giveUp)
        line.host.PumpEvents(line.host.Now() + 1);
    const double s = Seconds(CLOCK_MONOTONIC) - t0;
    std::printf(
        "throughput:  %ld characters sent by the link, %ld arrived, in %.3f s: %.0f characters/s"
        " (goal >= 200000)\n",
        count, drain.Received(), s, static_cast<double>(drain.Received()) / s);
    // The rate uses bytes that arrived, not bytes sent: 1,000,000 in 4 s gives 250,000 characters
    // a second.
    Figure("link.throughput", static_cast<double>(drain.Received()) / s, "chars/s", ">= 200000",
           "sent by the link, unpaced");
}

}  // namespace

// --quick shortens each bench to a 1 s wait, 200 round trips and 100,000 characters; the exit
// status is 0 either way, a failure shows only as a missing figure.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    IdleWait(quick ? 1000 : 3000);
    RoundTrip(quick ? 200 : 2000);
    Throughput(quick ? 100'000 : 1'000'000);
    return 0;
}
