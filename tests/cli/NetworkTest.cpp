// SPDX-License-Identifier: GPL-3.0-or-later
// The real kvqor-cli reaching kvqor-sim programmers through a real ser2net on loopback, raw TCP
// and RFC 2217, in real time: every kind of port at once, and the faults of a network line.

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/cli/CliTestSupport.h"
#include "tests/cli/FullImage.h"
#include "tests/cli/ProgramProcess.h"
#include "tests/cli/Ser2netProcess.h"

namespace kvqor::cli {
namespace {

using namespace test;
using Kind = Ser2netProcess::Kind;

TEST(Network, IdentifiesThroughEveryKindOfPortAtOnce) {
    const fs::path folder = TestFolder();
    SimProcess a({"--unpaced"}), b({"--unpaced"}), c({"--unpaced"});
    Ser2netProcess server(folder, {{a.Port(), Kind::Raw}, {b.Port(), Kind::Rfc2217}});
    const std::vector<std::string> ports{server.Name(0), server.Name(1), c.Port(), "sim"};
    const ProgramRun run =
        RunProgram({"-p", ports[0], "-p", ports[1], "-p", ports[2], "-p", ports[3], "identify"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const std::string& p : ports)
        expected += p + ": SM/03/0101\n";
    EXPECT_EQ(run.out, expected);
}

TEST(Network, ServerStoppedMidTransferEndsTheStepLikeALostPort) {
    const fs::path folder = TestFolder();
    // Paced, so that programming the AT89C55 lasts long enough to be cut.
    SimProcess sim({"--part", "AT89C55"});
    Ser2netProcess server(folder, {{sim.Port(), Kind::Rfc2217}});
    const std::string trace = (folder / "line.trace").string();
    bool killed = false;
    std::chrono::steady_clock::time_point killedAt;
    const ProgramRun run = RunProgram(
        {"-p", server.Name(0), "-d", "AT89C55", "--trace", trace, "program", FullAt89c55Image(folder)}, {},
        [&](pid_t, const std::string&) {
            // Once a few blocks have gone out.
            if (!killed && ReadText(trace).size() > 20000) {
                server.Stop(SIGKILL);
                killed = true;
                killedAt = std::chrono::steady_clock::now();
            }
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(killed);
    EXPECT_TRUE(run.status == 1 || run.status == 3) << run.status;
    EXPECT_EQ(run.out, "Program...Time-Out\nCommand......Abort\n" + Counters(0, 1));
    EXPECT_NE(run.err.find("Comport Not Found"), std::string::npos) << run.err;
    // Ended by the closed connection, not after a wait, and without spinning meanwhile.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(3));
    EXPECT_LT(run.cpuSeconds, 5.0);
}

TEST(Network, RefusedPortEndsWithStatus3AndTheReason) {
    const std::string port = "tcp:127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram({"-p", port, "identify"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "kvqor-cli: " + port + ": cannot open " + port + ": Connection refused\n");
}

TEST(Network, ServerThatAcceptsAndNeverAnswersTimesOut) {
    // A listening socket: the system completes the connection; nobody ever reads or writes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), size), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string port = "rfc2217:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const ProgramRun run = RunProgram({"-p", port, "-d", "AT89C51", "erase"});
    ::close(fd);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kvqor-cli: " + port + ": Hardware Not Found\n");
}

}  // namespace
}  // namespace kvqor::cli
