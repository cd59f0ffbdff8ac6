// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-bench-app: the window's CPU during a transfer, and how late its GUI thread answers. The
// real main window (TQORForm with its own event host, the Qt event loop) talks over the real
// serial wire (SerialWire) to a kvqor-sim process on a pseudo-terminal at 19200 baud.
//   1. Read, then Program, of a full AT89C55 (20 KiB): the wall time and the CPU time the process
//      used, as a share of one core (goal: at most 1 %). kvqor-sim runs in a process of its own,
//      so its time does not count.
//   2. The GUI thread's lateness: a 10 ms timer on it, each firing's delay past its due time, worst
//      and 99th percentile (goal: at most 20 ms at the 99th percentile), during a Program, during a
//      Stop pressed half-way through another, and during a connect that never completes: a
//      tcp: port on loopback whose packets a rule drops. That rule lives in a network namespace
//      the benchmark makes for itself (root only; unshare, ip, nft), so nothing outside changes.
//
// Usage: kvqor-bench-app [--quick]     (--quick: AT89C2051, 2 KiB, for a look in a few seconds)
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Dialogs.h"
#include "app/Forms.h"
#include "app/QORForm.h"
#include "bench/BenchTools.h"
#include "bench/app/Lateness.h"
#include "bench/app/QuietDialogs.h"
#include "device/Catalogue.h"
#include "link/Link.h"
#include "wire/OpenPort.h"
#include "wire/SerialWire.h"

extern char** environ;

namespace {

using namespace kvqor;
using namespace kvqor::app;
using bench::Figure;
using bench::Lateness;
using bench::MsSince;
using bench::NoFigure;
using bench::QuietDialogs;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCpuGoal = "<= 1";
constexpr const char* kLatenessGoal = "<= 20";
// Inside the benchmark's own network namespace only.
constexpr int kSilentPort = 27001;
constexpr double kAfterStopMs = 500;

// One entry, the pseudo-terminal, opened as the window opens a serial port; a typed tcp: name is
// opened as the desktop opens it.
class PtyPort : public PortOpener {
public:
    explicit PtyPort(std::string path) : path_(std::move(path)) {}
    QStringList SystemPorts() override { return {QStringLiteral("pty")}; }
    Result<std::unique_ptr<Wire>> Open(const QString& entry) override {
        if (entry.startsWith(QStringLiteral("tcp:")))
            return OpenPort(entry.toStdString());
        auto wire = std::make_unique<SerialWire>();
        if (Result<void> opened = wire->Open(path_); !opened)
            return opened.Failure();
        return std::unique_ptr<Wire>(std::move(wire));
    }

private:
    std::string path_;
};

// What the process has used so far: CPU time in all (the scheduler's own count, to the
// nanosecond: the split below is sampled at the system's tick, too coarse for a pass of a few
// seconds), in user space and in the kernel, and the context switches (each wake-up of an event
// loop costs two).
struct Usage {
    double cpu = 0;
    double user = 0;
    double sys = 0;
    long switches = 0;
};

Usage UsageNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9, seconds(u.ru_utime),
            seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

void ReportLateness(const char* what, const std::string& key, std::vector<double> late) {
    std::sort(late.begin(), late.end());
    const double p99 = late[late.size() * 99 / 100];
    std::printf(
        "lateness %-28s worst %8.1f ms   99th percentile %8.1f ms   (%zu due times; goal p99 <= 20 ms)\n",
        what, late.back(), p99, late.size());
    Figure("app.lateness." + key + ".p99", p99, "ms", kLatenessGoal, what);
    Figure("app.lateness." + key + ".worst", late.back(), "ms", "-");
}

// One pass of `op`: Run pressed once the window waits for it, Exit once the pass is over. With
// `stopAfterMs`, Stop is pressed that long after Run, `onStop` called just before. True if the
// pass passed.
// Turns the event loop until what the window asked its session for has ended (the session runs it
// on a thread of its own).
void UntilIdle(TQORForm& form) {
    QEventLoop loop;
    QObject::connect(&form.Runner(), &station::SessionRunner::Busy, &loop, [&loop](bool busy) {
        if (!busy)
            loop.quit();
    });
    loop.exec();
}

bool OnePass(TQORForm& form, Operation op, int stopAfterMs = -1, const std::function<void()>& onStop = {}) {
    auto* run = form.findChild<QPushButton*>(QStringLiteral("StartRun"));
    auto* stop = form.findChild<QPushButton*>(QStringLiteral("StopRun"));
    bool pressed = false;
    // Driven by what the window is told, not by a timer of our own: the process's CPU is the
    // window's.
    QTimer stopTimer;
    stopTimer.setSingleShot(true);
    QObject::connect(&stopTimer, &QTimer::timeout, [&] {
        if (!stop->isEnabled())
            return;
        if (onStop)
            onStop();
        stop->click();
    });
    // Connected after the window's own receiver: the window has applied the state by then.
    const QMetaObject::Connection waiting = QObject::connect(
        &form.Runner(), &station::SessionRunner::RunStateChanged, &form, [&](RunState state, const QString&) {
            if (state != RunState::WaitingForRun || !run->isEnabled())
                return;
            if (!pressed) {
                pressed = true;
                run->click();
                if (stopAfterMs >= 0)
                    stopTimer.start(stopAfterMs);
            } else {
                stop->click();
            }
        });
    const int passes = form.PassTotal();
    form.RunDeviceCommand(op);
    UntilIdle(form);
    QObject::disconnect(waiting);
    return form.PassTotal() > passes;
}

// The wall time of the pass, in seconds.
double MeasureCpu(TQORForm& form, Operation op, const char* name, const std::string& key) {
    // What the set-up left to do (the repaint of a part just chosen) is not the pass's.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const Usage before = UsageNow();
    const auto wall0 = Clock::now();
    const bool passed = OnePass(form, op);
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const Usage after = UsageNow();
    const double user = after.user - before.user;
    const double sys = after.sys - before.sys;
    const double cpu = after.cpu - before.cpu;
    std::printf(
        "%-8s wall %6.2f s   CPU %6.3f s (user %5.3f, kernel %5.3f)   %5.2f %% of one core   "
        "%6.0f switches/s   (%s)\n",
        name, wall, cpu, user, sys, 100.0 * cpu / wall,
        static_cast<double>(after.switches - before.switches) / wall, passed ? "passed" : "FAILED");
    std::fflush(stdout);
    if (passed)
        Figure("app." + key + ".cpu", 100.0 * cpu / wall, "% core", kCpuGoal,
               std::string("the window's process during ") + name);
    else
        NoFigure("app." + key + ".cpu", "% core", kCpuGoal, "the pass failed");
    return wall;
}

// Lateness while a Program runs, then from a Stop pressed half-way through another until the
// operation has ended.
void MeasureTransferAndStop(TQORForm& form, int halfPassMs) {
    Lateness lateness;
    lateness.Start();
    if (OnePass(form, Operation::Program))
        ReportLateness("during a Program", "transfer", lateness.Stop());
    else
        NoFigure("app.lateness.transfer.p99", "ms", kLatenessGoal, "the pass failed");

    bool stopped = false;
    Clock::time_point stopAt;
    OnePass(form, Operation::Program, halfPassMs, [&] {
        stopped = true;
        stopAt = Clock::now();
        lateness.Start();
    });
    // Whatever a Stop leaves for the event loop afterwards counts too: at least half a second.
    if (const double left = kAfterStopMs - MsSince(stopAt); stopped && left > 0) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (stopped)
        ReportLateness("from Stop to 0.5 s after", "stop", lateness.Stop());
    else
        NoFigure("app.lateness.stop.p99", "ms", kLatenessGoal,
                 "Stop could not be pressed during the transfer");
}

// A network namespace of the benchmark's own with a loopback port whose packets are dropped, so
// a connect to it never completes. Made before any thread starts: the namespace is the calling
// thread's, and the threads and programs started later inherit it. Empty, or why it could not be.
std::string MakeSilentPort() {
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace of its own (needs root): ") + std::strerror(errno);
    if (!bench::OnPath("ip") || !bench::OnPath("nft"))
        return "ip or nft not installed (iproute2, nftables)";
    if (!bench::Spawn({"ip", "link", "set", "lo", "up"}))
        return "cannot bring loopback up in the namespace";
    const std::string rules =
        "add table inet kvqor_bench; "
        "add chain inet kvqor_bench input { type filter hook input priority 0; }; "
        "add rule inet kvqor_bench input tcp dport " +
        std::to_string(kSilentPort) + " drop";
    if (!bench::Spawn({"nft", rules}))
        return "nft refused the rule";
    return {};
}

// Lateness while the window connects to the silent port, over a window longer than any connect
// time-out, so a thread blocked until the connect gives up shows as late by that much.
void MeasureConnect(TQORForm& form, const std::string& noNamespace) {
    if (!noNamespace.empty()) {
        std::printf("lateness during a connect: not measured: %s\n", noNamespace.c_str());
        NoFigure("app.lateness.connect.p99", "ms", kLatenessGoal, noNamespace);
        return;
    }
    auto* box = form.findChild<QComboBox*>(QStringLiteral("SelectComPort"));
    const QString name = QStringLiteral("tcp:127.0.0.1:%1").arg(kSilentPort);
    Lateness lateness;
    QEventLoop loop;
    lateness.Start();
    QTimer::singleShot(0, [&] {
        box->setEditText(name);
        form.SelectComPortTyped();
    });
    QTimer::singleShot(6000, &loop, &QEventLoop::quit);
    loop.exec();
    ReportLateness("during a connect that never completes", "connect", lateness.Stop());
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string noNamespace = MakeSilentPort();
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string part = quick ? "AT89C2051" : "AT89C55";

    QTemporaryDir dir;
    const std::string link = (fs::path(dir.path().toStdString()) / "tty").string();
    std::string sim = KVQOR_SIM;
    std::vector<char*> args{sim.data(), const_cast<char*>("--link"), const_cast<char*>(link.c_str()),
                            nullptr};
    pid_t simPid = -1;
    // Not on this program's output: a simulator left behind must not hold a reader of it open.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&simPid, args[0], &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", KVQOR_SIM);
        return 1;
    }
    for (int tries = 0; tries < 500 && !fs::is_symlink(link); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int result = 0;
    {
        QuietDialogs dialogs;
        PtyPort ports(link);
        const Forms forms = CreateForms(dialogs, nullptr, &ports);
        TQORForm& form = *forms.QORForm;
        form.show();
        form.SelectComPortChange(0);
        UntilIdle(form);
        int index = -1;
        for (std::size_t i = 0; i < DeviceTable.size(); ++i) {
            if (DeviceTable[i].DeviceName == part)
                index = static_cast<int>(i);
        }
        form.findChild<QComboBox*>(QStringLiteral("SelectDevice"))->setCurrentIndex(index);
        form.SelectDeviceChange(index);
        if (!form.HardwareFound()) {
            std::fprintf(stderr, "the simulated programmer did not answer on %s\n", link.c_str());
            result = 1;
        } else {
            std::printf("%s at 19200 baud, window over a pseudo-terminal to kvqor-sim\n", part.c_str());
            // Read fills the buffer with the part's whole range, which Program then sends back.
            MeasureCpu(form, Operation::Read, "Read", "read");
            const double programSeconds = MeasureCpu(form, Operation::Program, "Program", "program");
            MeasureTransferAndStop(form, static_cast<int>(programSeconds * 500));
            MeasureConnect(form, noNamespace);
        }
        delete forms.QORForm;
    }
    ::kill(simPid, SIGTERM);
    ::waitpid(simPid, nullptr, 0);
    return result;
}
