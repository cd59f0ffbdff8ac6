// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal the ports share: one stop question for all ports a Ctrl-C stopped, rounds that wait
// only for the ports still running, and the progress bar.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "cli/Console.h"
#include "link/Link.h"
#include "tests/support/CaseName.h"

namespace kvqor::cli {
namespace {

using kvqor::test::PrintTo;

// Polls every 100 microseconds until the condition holds; there is no timeout, so a condition that
// never becomes true hangs the test instead of failing it.
void WaitUntil(const std::function<bool()>& condition) {
    while (!condition())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Each port's task runner runs the task at once on the calling thread, so both interrupt callbacks
// have run by the time Interrupt returns; the second callback counts interrupts and the fourth
// counts confirmed stops.
TEST(ConsoleQuestion, OneCtrlCAsksOnceForEveryPortAndAnswersThemAll) {
    std::ostringstream out, err;
    ConsoleSettings settings;
    settings.interactive = true;
    settings.multiPort = true;
    Console console(settings, out, err, {"Com1", "Com2"});
    std::atomic<int> interrupts{0};
    std::atomic<int> confirmed{0};
    for (std::size_t port : {0u, 1u}) {
        console.Attach(port, {[](std::function<void()> task) { task(); }, [&] { ++interrupts; }, [] {},
                              [&] { ++confirmed; }});
    }
    console.Interrupt();
    EXPECT_EQ(interrupts.load(), 2);

    // Both ports' waits ask; one question is shown, and the one answer is theirs.
    std::atomic<int> noes{0};
    // Each AskStop blocks on its own thread until an answer arrives; a false result adds one to
    // noes, so a total of 2 means both ports got the same No.
    std::thread first([&] { noes += console.AskStop(0) ? 0 : 1; });
    std::thread second([&] { noes += console.AskStop(1) ? 0 : 1; });
    // The answer is given only once the console says it is waiting, so Input cannot arrive before
    // either question is asked.
    WaitUntil([&] { return console.WaitsForInput(); });
    console.Input("n");
    first.join();
    second.join();
    EXPECT_EQ(noes.load(), 2);
    EXPECT_EQ(confirmed.load(), 0);
    // Two ports asked, yet the question and its choices appear on standard error exactly once.
    EXPECT_EQ(err.str(), std::string(kStopQuestion) + " [Y/n] ");
    // Answered No: a Ctrl-C that reaches a port late does not stop it.
    EXPECT_FALSE(console.StopWanted());
}

// Interrupt comes before Attach here, with default settings; the interrupt callback still runs
// during Attach, so a port that joins after the Ctrl-C is stopped as well.
TEST(ConsoleQuestion, PortStartingAfterCtrlCIsStoppedToo) {
    std::ostringstream out, err;
    Console console({}, out, err, {"Com1"});
    console.Interrupt();
    bool interrupted = false;
    console.Attach(0,
                   {[](std::function<void()> task) { task(); }, [&] { interrupted = true; }, [] {}, [] {}});
    EXPECT_TRUE(interrupted);
}

// With three ports, CloseRound stays false while any port is still in a pass; Leave takes a port
// out of the round so the others need not wait for it.
TEST(ConsoleRounds, ARoundWaitsOnlyForThePortsStillRunning) {
    std::ostringstream out, err;
    ConsoleSettings settings;
    settings.repeat = true;
    settings.multiPort = true;
    ConsoleOutput output(settings, out, err, {"Com1", "Com2", "Com3"});
    PassRounds rounds(settings, output, 3);
    PassRecord pass;
    pass.lines = {"Erase.........Pass"};
    // Report returns 1 for this first report; the report after Decide returns 2.
    EXPECT_EQ(rounds.Report(0, pass), 1u);
    EXPECT_FALSE(rounds.CloseRound());  // Com2 and Com3 are still in their passes
    rounds.Leave(2);                    // Com3's programmer was not found
    EXPECT_FALSE(rounds.CloseRound());
    EXPECT_TRUE(rounds.InPass(1));
    rounds.Leave(1);  // nor Com2's: the round is Com1's alone
    EXPECT_FALSE(rounds.InPass(1));
    ASSERT_TRUE(rounds.CloseRound());
    // The pass lines reach standard output only when the round closes, each prefixed with the port
    // name.
    EXPECT_EQ(out.str(), PassText(pass, "Com1: "));
    rounds.Prompt();
    // "?" is not an answer: Reply gives nullopt and the prompt is written again, which is why
    // standard error holds it twice.
    EXPECT_EQ(rounds.Reply("?"), std::nullopt);
    // An empty reply, the Enter key, chooses Run.
    EXPECT_EQ(rounds.Reply(""), NextPass::Run);
    EXPECT_EQ(err.str(), "Enter: Run the next device, q: Exit\nEnter: Run the next device, q: Exit\n");
    rounds.Decide(NextPass::Run);
    EXPECT_TRUE(rounds.Decided(1));
    EXPECT_FALSE(rounds.Prompting());
    EXPECT_EQ(rounds.Report(0, pass), 2u);
    EXPECT_TRUE(rounds.CloseRound());
}

// Com1's repeated error is printed once, but the same text from Com2 still prints. Warnings get a
// "warning: " prefix, and a newline inside a message becomes a space.
TEST(ConsoleMessages, SameTextTwiceInARowFromOnePortIsPrintedOnce) {
    std::ostringstream out, err;
    ConsoleOutput output({}, out, err, {"Com1", "Com2"});
    output.Message(0, MessageKind::Error, "Comport Not Found");
    output.Message(0, MessageKind::Error, "Comport Not Found");
    output.Message(1, MessageKind::Error, "Comport Not Found");
    output.Message(0, MessageKind::Warning, "End Buffer Over End Device");
    output.Message(0, MessageKind::Error, "Save File Error!!!\n/x.hex: No space left on device");
    EXPECT_EQ(err.str(),
              "kvqor-cli: Com1: Comport Not Found\nkvqor-cli: Com2: Comport Not Found\n"
              "kvqor-cli: Com1: warning: End Buffer Over End Device\n"
              "kvqor-cli: Com1: Save File Error!!! /x.hex: No space left on device\n");
}

// Repeats are dropped even when another message comes between them: each port's third message is
// not printed. Each port is still judged separately.
TEST(ConsoleMessages, LostLineIsSaidOncePerPort) {
    std::ostringstream out, err;
    ConsoleOutput output({}, out, err, {"Com1", "Com2"});
    for (std::size_t port = 0; port < 2; ++port) {
        output.Message(port, MessageKind::Error, "Comport Not Found");
        output.Message(port, MessageKind::Error, "Hardware Not Found");
        output.Message(port, MessageKind::Error, "Comport Not Found");
    }
    EXPECT_EQ(err.str(),
              "kvqor-cli: Com1: Comport Not Found\nkvqor-cli: Com1: Hardware Not Found\n"
              "kvqor-cli: Com2: Comport Not Found\nkvqor-cli: Com2: Hardware Not Found\n");
}

// ---- the progress bar

struct BarCase {
    const char* name;
    std::vector<ProgressView> ports;
    // The terminal width in columns that the rendered line must fit.
    int width;
    // The expected rendered text; it is empty when nothing should be drawn.
    std::string line;
};
void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class Bar : public ::testing::TestWithParam<BarCase> {};

// Besides the exact text, every expected line must be shorter than the width, leaving the last
// column unused.
TEST_P(Bar, Renders) {
    const BarCase& c = GetParam();
    EXPECT_EQ(RenderProgress(c.ports, c.width), c.line);
    EXPECT_LT(c.line.size(), static_cast<std::size_t>(c.width));
}

// Filled columns and percent round down. For Half, 3FFh of 7FFh is 1023/2047: 40 × 1023 / 2047 =
// 19.99, so 19 of 40 columns and 49%. At width 40 the bar shrinks to 13 columns: 13 × 1024 / 2047
// = 6.5, so 6. At width 28 the bar is dropped and only the percent is kept. Several ports use a
// short form per port, with "-" for a hidden one. The escape byte in a report is shown as a dot.
const BarCase kBars[] = {
    {"Half",
     {{"Com1", "Program.......03FF", true, 0x3FF, 0x7FF}},
     80,
     "Program.......03FF [###################.....................]  49%"},
    {"Full",
     {{"Com1", "Erase.........Pass", true, 0x7FF, 0x7FF}},
     80,
     "Erase.........Pass [########################################] 100%"},
    {"NarrowTerminal",
     {{"Com1", "Read..........0400", true, 0x400, 0x7FF}},
     40,
     "Read..........0400 [######.......]  50%"},
    {"NoRoomForABar", {{"Com1", "Read..........0400", true, 0x400, 0x7FF}}, 28, "Read..........0400  50%"},
    {"Hidden", {{"Com1", "Erase.........Pass", false, 0, 0x7FF}}, 80, ""},
    {"SeveralPorts",
     {{"sim1", "x", true, 0x400, 0x800}, {"sim2", "y", false, 0, 0}, {"sim3", "z", true, 0x800, 0x800}},
     80,
     "sim1 50%  sim2 -  sim3 100%"},
    {"ControlCharactersInAReport",
     {{"Com1", "Verify...Fail:\x1b[2J", true, 0x800, 0x800}},
     80,
     "Verify...Fail:.[2J [########################################] 100%"},
};
// CaseName turns each case's name field into its test name.
INSTANTIATE_TEST_SUITE_P(Lines, Bar, ::testing::ValuesIn(kBars), kvqor::test::CaseName{});

TEST(ConsoleBar, DrawnOverItselfAndClearedBeforeOtherOutput) {
    std::ostringstream out, err;
    ConsoleSettings settings;
    settings.progressBar = true;
    ConsoleOutput output(settings, out, err, {"Com1"});
    output.Progress(0).SetText("Program.......0000");
    output.Progress(0).Show(0x7FF);
    output.DrawBar();
    // The bar starts with a carriage return and ends with ESC [K, which erases to the end of the
    // line, so each redraw overwrites the last one in place.
    EXPECT_EQ(out.str(), "\rProgram.......0000 [........................................]   0%\x1b[K");
    out.str("");
    output.Message(0, MessageKind::Error, "Comport Not Found");
    // Before a message is written, the bar's line is returned to and erased so the message does
    // not mix with it.
    EXPECT_EQ(out.str(), "\r\x1b[K");  // the bar's line is emptied before the message
    out.str("");
    output.Progress(0).Hide();
    output.DrawBar();
    EXPECT_EQ(out.str(), "");
}

// progressBar is not set here, so DrawBar and ClearBar write nothing to standard output.
TEST(ConsoleBar, NeverDrawnWithoutATerminal) {
    std::ostringstream out, err;
    ConsoleOutput output({}, out, err, {"Com1"});
    output.Progress(0).Show(0x7FF);
    output.DrawBar();
    output.ClearBar();
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kvqor::cli
