// SPDX-License-Identifier: GPL-3.0-or-later
// The real kvqor-cli program against kvqor-sim over pseudo-terminals, in real time: the serial
// port, the threads, the signals and the terminal as a user meets them. Kept few and short: small
// parts, and an unpaced simulator where the timing does not matter.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ProgramProcess.h"

namespace kvqor::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace test;

const std::string kAutoPassed =
    "Erase.........Pass\nBlank.........Pass\nProgram.......Pass\nVerify........Pass\nLock..........Pass\n"
    "Auto Program..Pass\n" +
    Counters(1, 0);

TEST(Program, IdentifiesOverAPseudoTerminal) {
    SimProcess sim({"--unpaced"});
    const ProgramRun run = RunProgram({"-p", sim.Port(), "identify"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "SM/03/0101\n");
}

TEST(Program, AutoProgramsAChip) {
    SimProcess sim({"--unpaced", "--part", "AT89C1051"});
    const ProgramRun run = RunProgram({"-p", sim.Port(), "-d", "AT89C1051", "auto", kExample});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kAutoPassed);
    EXPECT_EQ(run.err, "");
}

TEST(Program, RepeatIsDrivenThroughStandardInput) {
    SimProcess sim({"--unpaced"});
    const ProgramRun run = RunProgram({"-p", sim.Port(), "-d", "AT89C1051", "--repeat", "erase"}, "\n\nq\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Erase.........Pass\n" + Counters(1, 0) + "Erase.........Pass\n" + Counters(2, 0) +
                           "Erase.........Pass\n" + Counters(3, 0));
}

TEST(Program, CtrlCWithoutATerminalStopsThePass) {
    // The blank check's reply comes 5 s after its command. Ctrl-C comes once the trace, which is
    // never more than a tenth of a second behind the line, shows the command ("0A03FF01").
    SimProcess sim({"--unpaced", "--fault", "delay,at=blank,ms=5000"});
    const std::string trace = (TestFolder() / "line.trace").string();
    bool sent = false;
    const auto start = Clock::now();
    const ProgramRun run = RunProgram({"-p", sim.Port(), "-d", "AT89C1051", "--trace", trace, "blank"}, {},
                                      [&](pid_t pid, const std::string&) {
                                          if (!sent && ReadText(trace).find("'A'") != std::string::npos) {
                                              ::kill(pid, SIGINT);
                                              sent = true;
                                          }
                                      });
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Blank.....Time-Out\nCommand......Abort\n" + Counters(0, 1));
    EXPECT_EQ(run.err, "Do you want to Stop Command..? Yes\n");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4500));  // not the 5 s the reply takes
}

// A programmer that keeps asking for blocks (a DC1 every millisecond) but takes nothing from the
// line: the output buffers fill. Without a signal the pass ends as on a lost line; with SIGTERM
// it ends at once.
TEST(Program, ProgrammerThatStopsReadingNeverHangsTheProgram) {
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "no signal");
        SimProcess sim({"--fault", "stall,at=program,reply=1,ms=1"});
        const std::string trace = (TestFolder() / "stall.trace").string();
        auto signalledAt = Clock::time_point::max();
        const auto start = Clock::now();
        const ProgramRun run =
            RunProgram({"-p", sim.Port(), "-d", "AT89C55", "--trace", trace, "program", kExample}, {},
                       [&](pid_t pid, const std::string&) {
                           // Some blocks have gone out: the line is full or about to be.
                           if (terminate && signalledAt == Clock::time_point::max() && fs::exists(trace) &&
                               fs::file_size(trace) > 100'000) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(300));
                               ::kill(pid, SIGTERM);
                               signalledAt = Clock::now();
                           }
                       });
        EXPECT_EQ(run.status, 1) << run.err;
        if (terminate) {
            ASSERT_NE(signalledAt, Clock::time_point::max());
            EXPECT_LT(Clock::now() - signalledAt, std::chrono::seconds(2));
        } else {
            EXPECT_EQ(run.out, "Program...Time-Out\nCommand......Abort\n" + Counters(0, 1));
            EXPECT_NE(run.err.find("Comport Not Found"), std::string::npos) << run.err;
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        }
    }
}

TEST(Program, FourProgrammersOneFailingTheOthersPass) {
    SimProcess a({"--unpaced"}), b({"--unpaced"}), d({"--unpaced"});
    SimProcess c({"--unpaced", "--fault", "nak,at=program,reply=2,text=0080"});
    const ProgramRun run = RunProgram({"-p", a.Port(), "-p", b.Port(), "-p", c.Port(), "-p", d.Port(), "-d",
                                       "AT89C1051", "program", kExample});
    EXPECT_EQ(run.status, 1) << run.err;
    auto tagged = [](const SimProcess& s, const std::string& text) {
        std::string out;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out += s.Port() + ": " + text.substr(start, end - start + 1);
        return out;
    };
    const std::string passed = "Program.......Pass\n" + Counters(1, 0);
    EXPECT_EQ(run.out, tagged(a, passed) + tagged(b, passed) +
                           tagged(c, "Program..Fail:0080\nCommand......Abort\n" + Counters(0, 1)) +
                           tagged(d, passed));
}

// The operations pass, but their record cannot be written: never exit 0.
TEST(Program, ResultsThatCannotBeWrittenDoNotPass) {
    struct Case {
        std::vector<std::string> args;
        const char* stdoutPath;
        const char* err;
    };
    const Case cases[] = {
        {{"-p", "sim", "identify"}, "/dev/full", "cannot write to standard output"},
        {{"-p", "sim", "--json", "identify"}, "/dev/full", "cannot write to standard output"},
        {{"-p", "sim", "-d", "AT89C2051", "--log", "/dev/full", "erase"}, nullptr, "cannot write the log"},
        {{"-p", "sim", "-d", "AT89C2051", "--trace", "/dev/full", "erase"}, nullptr, "the trace /dev/full"},
        {{"-p", "sim", "-d", "AT89C2051", "read", "-"}, kClosedPipe, "cannot write to standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        const ProgramRun run = RunProgram(c.args, {}, {}, std::chrono::seconds(60), c.stdoutPath);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// Before any port runs nothing endless holds the program: a firmware FIFO whose writer stays
// silent, or a device that never ends, is refused at once without being read.
TEST(Program, NothingBeforeThePortsRunOutlastsAStopOrNeverEnds) {
    const fs::path fifo = TestFolder() / "endless.hex";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing (and reading), so a read of it would wait for data that never comes.
    const int held = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    for (const auto& [file, kind] : {std::pair<std::string, std::string>{fifo.string(), "a FIFO"},
                                     {"/dev/zero", "a character device"}}) {
        const auto start = Clock::now();
        const ProgramRun run = RunProgram({"-p", "sim", "-d", "AT89C2051", "program", file});
        EXPECT_EQ(run.status, 2) << file;
        EXPECT_EQ(run.err,
                  "kvqor-cli: Open File Error!!!: " + file + ": not a regular file (" + kind + ")\n");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
    ::close(held);

    for (const char* option : {"--log", "--trace"}) {
        const fs::path unread = TestFolder() / "unread.fifo";
        fs::remove(unread);
        ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
        const ProgramRun run = RunProgram({"-p", "sim", "-d", "AT89C2051", option, unread.string(), "erase"});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_NE(run.err.find("a pipe with no reader"), std::string::npos) << run.err;
    }
}

TEST(Program, PortThatCannotBeOpened) {
    const ProgramRun run = RunProgram({"-p", "/nonexistent/ttyQOR", "identify"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kvqor-cli: /nonexistent/ttyQOR: cannot open /nonexistent/ttyQOR: ", 0), 0u)
        << run.err;
}

TEST(Program, UsageErrorsAndHelp) {
    EXPECT_EQ(RunProgram({"flash"}).status, 2);
    const ProgramRun help = RunProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kvqor-cli [options] COMMAND [FILE]\n", 0), 0u);
    EXPECT_EQ(RunProgram({"--version"}).out, "kvqor-cli " KVQOR_VERSION "\n");
}

// On a terminal: the bar follows the transfer, and Ctrl-C asks the stop question and waits for
// the answer typed.
TEST(Program, OnATerminalTheBarFollowsAndTheQuestionWaits) {
    SimProcess sim({"--part", "AT89C1051", "--fault", "delay,at=lock,ms=4000"});
    int master = -1;
    const std::string program = KVQOR_CLI;
    std::vector<std::string> args{"-p", sim.Port(), "-d", "AT89C1051", "auto", kExample};
    std::vector<char*> argv = Argv(program, args);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string screen;
    bool interrupted = false, answered = false;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // the program has ended and closed the terminal
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        if (!interrupted && screen.find("Lock......") != std::string::npos) {
            ::kill(pid, SIGINT);
            interrupted = true;
        }
        if (interrupted && !answered && screen.find("[Y/n] ") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still waiting for the answer
            ASSERT_EQ(::write(master, "y\n", 2), 2);
            answered = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(answered) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(screen.find("\rProgram......."), std::string::npos);
    EXPECT_NE(screen.find("%\x1b[K"), std::string::npos);
    EXPECT_NE(screen.find("Lock......Time-Out\r\nCommand......Abort\r\n"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kvqor::cli
