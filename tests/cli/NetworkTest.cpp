// SPDX-License-Identifier: GPL-3.0-or-later
// The real kvqor-cli reaching kvqor-sim programmers through a real ser2net on loopback, raw TCP
// and RFC 2217, in real time: every kind of port at once, and the faults of a network line.

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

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

// A listening socket on a free loopback port, closed at the end of the test.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;

    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), size), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

TEST(Network, ServerThatAcceptsAndNeverAnswersTimesOut) {
    // The system completes the connection; nobody ever reads or writes.
    const Listener listener;
    const std::string port = "rfc2217:127.0.0.1:" + std::to_string(listener.port);
    const ProgramRun run = RunProgram({"-p", port, "-d", "AT89C51", "erase"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kvqor-cli: " + port + ": Hardware Not Found\n");
}

TEST(Network, ServerThatClosesAtOnceIsALostLineSaidOnce) {
    const Listener listener;
    std::thread closer([fd = listener.fd] {
        if (const int c = ::accept(fd, nullptr, nullptr); c >= 0)
            ::close(c);
    });
    const std::string port = "tcp:127.0.0.1:" + std::to_string(listener.port);
    const ProgramRun run = RunProgram({"-p", port, "identify"});
    closer.join();
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err,
              "kvqor-cli: " + port + ": Comport Not Found\nkvqor-cli: " + port + ": Hardware Not Found\n");
}

// kvqor-cli in a network namespace of its own, where the name server (127.0.0.1, named by a
// resolv.conf bound over the system's) takes every query and never answers: the connect's limit
// of 4 s covers the look-up. Needs the right to make namespaces (root in a container).
TEST(Network, NameServerThatNeverAnswersEndsAtTheConnectLimit) {
    const fs::path folder = TestFolder();
    std::ofstream(folder / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const std::string program = KVQOR_CLI;
    std::vector<std::string> args = {"-p", "tcp:bench1.example:27001", "identify"};
    std::vector<char*> argv = Argv(program, args);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        ::close(err[1]);
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((folder / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(100);
        const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        ::ioctl(control, SIOCGIFFLAGS, &lo);
        lo.ifr_flags |= IFF_UP;
        ::ioctl(control, SIOCSIFFLAGS, &lo);
        // Bound and never read: queries arrive and wait; no answer, no refusal.
        const int nameServer = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(nameServer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ::_exit(100);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "cannot make a network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 3) << text;
    EXPECT_NE(text.find("no connection within 4 s"), std::string::npos) << text;
    // The resolver alone would wait 30 s.
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kvqor::cli
