// SPDX-License-Identifier: GPL-3.0-or-later
// The session runner on a real thread of its own, talking to the built-in simulated programmer:
// what the window sees of it (signals in order, on its own thread), the presses and answers it
// posts, and closing under a running pass.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "device/Catalogue.h"
#include "link/ControlBytes.h"
#include "ops/Session.h"
#include "station/SessionRunner.h"
#include "tests/support/SilentListener.h"
#include "wire/OpenPort.h"
#include "wire/SimWire.h"

namespace kvqor::station {
namespace {

// The bytes the PC sent, kept where the test can read them after the runner let go of the line.
struct SentLog {
    std::mutex lock;
    std::string bytes;
    std::string Copy() {
        const std::lock_guard<std::mutex> hold(lock);
        return bytes;
    }
};

// The simulated programmer, with what the PC sends written down.
class LoggedSimWire : public SimWire {
public:
    LoggedSimWire(sim::FirmwareSettings settings, SentLog& log) : SimWire(std::move(settings)), log_(log) {}
    void Put(std::string_view chars) override {
        {
            const std::lock_guard<std::mutex> hold(log_.lock);
            log_.bytes.append(chars);
        }
        SimWire::Put(chars);
    }

private:
    SentLog& log_;
};

// What the window would see: every signal as one line of text, each checked to arrive on the
// thread that made the runner.
struct Seen {
    std::vector<std::string> events;
    bool offThread = false;
    std::function<void(const std::string&)> onEvent;

    void Note(std::string event) {
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        events.push_back(event);
        if (onEvent)
            onEvent(events.back());
    }
    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // The events that start with `prefix`, in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        }
        return out;
    }
};

// `seen` lives on this thread: the signals come queued to it, as to a window.
void Watch(SessionRunner& runner, Seen& seen, QObject& here) {
    using R = SessionRunner;
    auto s = [](const QString& q) { return q.toStdString(); };
    QObject::connect(&runner, &R::RunStateChanged, &here, [&seen, s](RunState st, const QString& title) {
        seen.Note("state " + std::to_string(static_cast<int>(st)) + " " + s(title));
    });
    QObject::connect(&runner, &R::LineChanged, &here, [&seen, s](int line, const QString& text) {
        seen.Note("line " + std::to_string(line) + " " + s(text));
    });
    QObject::connect(&runner, &R::CountersChanged, &here, [&seen](int p, int f) {
        seen.Note("counters " + std::to_string(p) + "/" + std::to_string(f));
    });
    QObject::connect(&runner, &R::ProgressChanged, &here, [&seen](int) { seen.Note("progress"); });
    QObject::connect(&runner, &R::PassEnded, &here,
                     [&seen](bool passed) { seen.Note(passed ? "passed" : "failed"); });
    QObject::connect(&runner, &R::Identified, &here, [&seen, s](bool found, const QString& code) {
        seen.Note(std::string(found ? "found " : "not found ") + s(code));
    });
    QObject::connect(&runner, &R::OpenFailed, &here, [&seen, s](const QString& entry, const QString&) {
        seen.Note("cannot open " + s(entry));
    });
    QObject::connect(&runner, &R::Busy, &here, [&seen](bool busy) { seen.Note(busy ? "busy" : "idle"); });
    QObject::connect(&runner, &R::StopQuestion, &here,
                     [&seen, s](const QString& text) { seen.Note("ask " + s(text)); });
    QObject::connect(&runner, &R::MessageShown, &here,
                     [&seen, s](MessageKind, const QString& text) { seen.Note("box " + s(text)); });
    QObject::connect(&runner, &R::WorkspaceChanged, &here, [&seen](std::shared_ptr<const Workspace> ws) {
        seen.Note("workspace " + ws->SelectFileName);
    });
}

// Turns this thread's event loop until `done` holds; false when it did not within 20 s (a hang
// fails the test rather than the suite).
bool Until(const std::function<bool()>& done) {
    const QDeadlineTimer giveUp(20000);
    while (!done()) {
        if (giveUp.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

const std::string kTitle(OperationTitle(Operation::Erase));
const std::string kIdle = "state 0 " + kTitle;
const std::string kWaiting = "state 1 " + kTitle;
const std::string kPass = "state 2 " + kTitle;

// The erase command's frame for AT89C1051.
const std::string kEraseFrame =
    "\x02"
    "05000001\x03"
    "09";

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

sim::FirmwareSettings Slow(sim::Micros erase) {
    sim::FirmwareSettings settings;
    settings.timing.erase = erase;
    return settings;
}

struct RunnerFixture : ::testing::Test {
    std::unique_ptr<QObject> here = std::make_unique<QObject>();
    SentLog sent;
    Seen seen;
    sim::FirmwareSettings settings = Slow(300'000);
    std::unique_ptr<SessionRunner> runner =
        std::make_unique<SessionRunner>([this](const std::string& entry) -> Result<std::unique_ptr<Wire>> {
            if (entry != "sim")
                return Error{entry + ": No such file or directory", {}};
            return std::unique_ptr<Wire>(std::make_unique<LoggedSimWire>(settings, sent));
        });

    RunnerFixture() { Watch(*runner, seen, *here); }

    // The sim programmer found and AT89C1051 chosen.
    void Ready() {
        seen.events.clear();
        runner->OpenPort(QStringLiteral("sim"));
        ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));
        ASSERT_TRUE(seen.Has("found SM/03/0101")) << ::testing::PrintToString(seen.events);
        Workspace ws;
        ws.SelectDeviceChange(static_cast<int>(*FindDevice("AT89C1051")));
        runner->SetWorkspace(ws);
        seen.events.clear();
    }
    // Erase started and its pass under way.
    void ErasePassRunning() {
        Ready();
        runner->RunOperation(Operation::Erase);
        ASSERT_TRUE(Until([&] { return seen.Has(kWaiting); }));
        runner->PressRun();
        // The command out whole: a Stop now is taken by the wait for its reply.
        ASSERT_TRUE(Until([&] { return EndsWith(sent.Copy(), kEraseFrame); }));
    }
};

// An identification and a whole pass: every signal comes on the runner's thread, in the order the
// session made them, with the calls returning before anything ran.
TEST_F(RunnerFixture, PassReachesTheCallerAsQueuedSignalsInOrder) {
    runner->OpenPort(QStringLiteral("/dev/none"));
    runner->OpenPort(QStringLiteral("sim"));
    EXPECT_TRUE(seen.events.empty()) << "a call ran something before it returned";
    ASSERT_TRUE(Until([&] { return seen.Only("idle").size() == 2; }));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"busy", "cannot open /dev/none", "idle", "busy",
                                                     "found SM/03/0101", "idle"}));
    seen.events.clear();
    Workspace ws;
    ws.SelectDeviceChange(static_cast<int>(*FindDevice("AT89C1051")));
    runner->SetWorkspace(ws);
    runner->RunOperation(Operation::Erase);
    ASSERT_TRUE(Until([&] { return seen.Has(kWaiting); }));
    runner->PressRun();
    ASSERT_TRUE(Until([&] { return seen.Has("passed"); }));
    runner->PressStop();  // Exit between passes
    ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));

    EXPECT_FALSE(seen.offThread);
    EXPECT_EQ(seen.Only("state"), (std::vector<std::string>{kWaiting, kPass, kWaiting, kIdle}));
    EXPECT_EQ(seen.Only("counters"), std::vector<std::string>{"counters 1/0"});
    EXPECT_EQ(seen.events.front(), "busy");
    EXPECT_EQ(seen.events.back(), "idle");
    EXPECT_TRUE(seen.Has("line 1 Erase.........Pass"));
}

// The Stop question holds the pass while it is open; No lets the erase finish and pass, Yes ends
// it as a failure with the programmer told CAN.
TEST_F(RunnerFixture, StopQuestionHoldsThePassUntilAnswered) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ErasePassRunning();
        runner->PressStop();
        ASSERT_TRUE(Until([&] { return !seen.Only("ask").empty(); }));
        // Longer than the erase takes: a pass that went on would have ended meanwhile.
        const QDeadlineTimer open(600);
        Until([&] { return open.hasExpired(); });
        EXPECT_FALSE(seen.Has("passed") || seen.Has("failed")) << "the pass went on under the question";
        const std::size_t sentBefore = sent.Copy().size();
        runner->AnswerStop(yes);
        ASSERT_TRUE(Until([&] { return seen.Has("passed") || seen.Has("failed"); }));
        EXPECT_EQ(seen.Has("passed"), !yes);
        if (yes) {
            EXPECT_EQ(seen.Only("counters").back(), "counters 1/1");
            EXPECT_EQ(sent.Copy().substr(sentBefore), std::string(1, static_cast<char>(ctl::CAN)));
        } else {
            runner->PressStop();  // Exit
        }
        ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));
    }
}

// Closing under a pass, and under its open Stop question: the pass ends as a confirmed stop,
// the closing CAN still goes out, and the runner's end returns.
TEST_F(RunnerFixture, EndingDuringAPassSendsTheClosingCanAndReturns) {
    for (const bool underQuestion : {false, true}) {
        SCOPED_TRACE(underQuestion ? "under the question" : "during the erase");
        ErasePassRunning();
        if (underQuestion) {
            runner->PressStop();
            ASSERT_TRUE(Until([&] { return !seen.Only("ask").empty(); }));
        }
        runner.reset();
        EXPECT_TRUE(EndsWith(sent.Copy(), kEraseFrame + "\x18"));
        runner = std::make_unique<SessionRunner>(SessionRunner::Opener([this](const std::string&) {
            return Result<std::unique_ptr<Wire>>(std::make_unique<LoggedSimWire>(settings, sent));
        }));
        // What the old runner said on its way out was posted to the old receiver: gone with it.
        here = std::make_unique<QObject>();
        seen = {};
        Watch(*runner, seen, *here);
    }
}

// An open that takes its time (a connect to a host that does not answer) keeps only the session's
// thread: the caller's event loop goes on, and a runner ended meanwhile takes nothing more.
TEST(SessionRunner, SlowOpenLeavesTheCallerFree) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Seen seen;
    QObject here;
    std::atomic<int> opens{0};
    {
        SessionRunner runner([released, &opens](const std::string& entry) -> Result<std::unique_ptr<Wire>> {
            ++opens;
            released.wait();
            return Error{entry + ": no connection", {}};
        });
        Watch(runner, seen, here);
        runner.OpenPort(QStringLiteral("tcp:192.0.2.1:4001"));
        runner.OpenPort(QStringLiteral("tcp:192.0.2.1:4001"));
        ASSERT_TRUE(Until([&] { return seen.Has("busy"); }));
        bool ticked = false;
        QTimer::singleShot(10, [&] { ticked = true; });
        EXPECT_TRUE(Until([&] { return ticked; }));
        runner.EndAll();
        release.set_value();
    }
    // The open under way ended; the one asked for after it never ran.
    EXPECT_EQ(opens.load(), 1);
}

// The window closing while its session connects to a host that never answers: the connect is
// given up at once, so the runner ends without waiting for the connect's time-out.
TEST(SessionRunner, EndingGivesUpAConnectThatNeverCompletes) {
    const test::SilentListener silent;
    if (!silent.Silent())
        GTEST_SKIP() << "this system takes connects past a full accept queue";
    std::atomic<bool> connecting{false};
    std::promise<std::error_code> ended;
    Seen seen;
    QObject here;
    {
        SessionRunner runner([&](const std::string& entry) -> Result<std::unique_ptr<Wire>> {
            connecting = true;
            Result<std::unique_ptr<Wire>> opened = kvqor::OpenPort(entry);
            ended.set_value(opened ? std::error_code() : opened.Failure().code);
            return opened;
        });
        Watch(runner, seen, here);
        runner.OpenPort(QStringLiteral("tcp:127.0.0.1:%1").arg(silent.Port()));
        ASSERT_TRUE(Until([&] { return connecting.load(); }));
        QThread::msleep(50);  // the connect under way, not one refused before it began
    }
    EXPECT_EQ(ended.get_future().get(), std::errc::operation_canceled);
}

// Pass hooks run on the caller's thread while the session waits; a refused pass sends nothing and
// ends the operation as Exit does; an exit asked for in the hook ends the run after its pass.
TEST_F(RunnerFixture, PassHooksRunOnTheCallersThreadAndMayEndTheRun) {
    struct Hooks : PassHooks {
        bool allow = false;
        bool offThread = false;
        int starts = 0;
        bool PassStarting(Operation, Workspace&) override {
            offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            ++starts;
            return allow;
        }
        void ImageSending(std::uint32_t first, std::uint32_t count) override {
            offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            calls.push_back("sent " + std::to_string(first) + "+" + std::to_string(count));
        }
        void PassFinished(PassResult, const PassFailure&) override {
            offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            calls.emplace_back("finished");
            ++finished;
            if (exitAfter)
                exitAfter();
        }
        std::function<void()> exitAfter;
        int finished = 0;
        std::vector<std::string> calls;
    } hooks;
    Ready();
    runner->SetPassHooks(&hooks);
    runner->RunOperation(Operation::Erase);
    ASSERT_TRUE(Until([&] { return seen.Has(kWaiting); }));
    const std::size_t sentBefore = sent.Copy().size();
    runner->PressRun();
    ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));
    EXPECT_EQ(hooks.starts, 1);
    EXPECT_FALSE(hooks.offThread);
    EXPECT_EQ(sent.Copy().size(), sentBefore);
    EXPECT_EQ(seen.Only("state").back(), kIdle);

    // A hook that ends the run after its pass (the pass record failed): no Exit press needed.
    hooks.allow = true;
    hooks.exitAfter = [this] { runner->RequestExit(); };
    seen.events.clear();
    runner->RunOperation(Operation::Erase);
    ASSERT_TRUE(Until([&] { return seen.Has(kWaiting); }));
    runner->PressRun();
    ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));
    EXPECT_TRUE(seen.Has("passed"));
    EXPECT_EQ(seen.Only("state").back(), kIdle);
    EXPECT_EQ(hooks.finished, 1);
    EXPECT_FALSE(hooks.offThread);

    // The blocks a pass sends reach the hooks before its end, all of them, without a call (a wake
    // of the caller's thread) for each of the 16 blocks the program step sends.
    hooks.calls.clear();
    hooks.exitAfter = [this] { runner->RequestExit(); };
    seen.events.clear();
    runner->RunOperation(Operation::Program);
    ASSERT_TRUE(Until([&] { return seen.Has("state 1   Program Device  "); }));
    runner->PressRun();
    ASSERT_TRUE(Until([&] { return seen.Has("idle"); }));
    EXPECT_TRUE(seen.Has("passed"));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"sent 0+1024", "finished"}));
    EXPECT_FALSE(hooks.offThread);
    runner->SetPassHooks(nullptr);
}

}  // namespace
}  // namespace kvqor::station
