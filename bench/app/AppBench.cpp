// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-bench-app: the window's CPU during a transfer. The real main window (TQORForm with its
// own event host, the Qt event loop) talks over the real serial wire (SerialWire) to a kvqor-sim
// process on a pseudo-terminal at 19200 baud, and runs Read, then Program, of a full AT89C55
// (20 KiB). For each it prints the wall time and the CPU time the process used, as a share of
// one core (goal: at most 2 %). kvqor-sim runs in a process of its own, so its time does not count.
//
// Usage: kvqor-bench-app [--quick]     (--quick: AT89C2051, 2 KiB, for a look in a few seconds)
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Dialogs.h"
#include "app/Forms.h"
#include "app/QORForm.h"
#include "device/Catalogue.h"
#include "wire/SerialWire.h"

extern char** environ;

namespace {

using namespace kvqor;
using namespace kvqor::app;
namespace fs = std::filesystem;

// No boxes on the screen: every message is printed, every question answered No.
class QuietDialogs : public Dialogs {
public:
    void Message(MessageKind, const QString& text) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
    bool Confirm(const QString& text) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return false;
    }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, int&) override { return {}; }
    void ShowModal(QDialog&) override {}
    bool OpenInViewer(const QString&) override { return false; }
};

// One entry, the pseudo-terminal, opened as the window opens a serial port.
class PtyPort : public PortOpener {
public:
    explicit PtyPort(std::string path) : path_(std::move(path)) {}
    QStringList SystemPorts() override { return {QStringLiteral("pty")}; }
    Result<std::unique_ptr<Wire>> Open(const QString&) override {
        auto wire = std::make_unique<SerialWire>();
        if (Result<void> opened = wire->Open(path_); !opened)
            return opened.Failure();
        return std::unique_ptr<Wire>(std::move(wire));
    }

private:
    std::string path_;
};

// What the process has used so far: CPU time in user space and in the kernel, and the context
// switches (each wake-up of the event loop costs two).
struct Usage {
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
    return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

// One pass of `op`: Run pressed once the window waits for it, Exit once the pass is over.
void OnePass(TQORForm& form, Operation op, const char* name) {
    auto* run = form.findChild<QPushButton*>(QStringLiteral("StartRun"));
    auto* stop = form.findChild<QPushButton*>(QStringLiteral("StopRun"));
    bool pressed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!run->isEnabled())
            return;
        if (!pressed) {
            pressed = true;
            run->click();
        } else {
            stop->click();
        }
    });
    driver.start(50);
    const Usage before = UsageNow();
    const auto wall0 = std::chrono::steady_clock::now();
    form.RunDeviceCommand(op);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const Usage after = UsageNow();
    const double user = after.user - before.user;
    const double sys = after.sys - before.sys;
    const double cpu = user + sys;
    std::printf(
        "%-8s wall %6.2f s   CPU %6.3f s (user %5.3f, kernel %5.3f)   %5.2f %% of one core   "
        "%6.0f switches/s   (%s)\n",
        name, wall, cpu, user, sys, 100.0 * cpu / wall,
        static_cast<double>(after.switches - before.switches) / wall,
        form.GetSession().PassTotal() > 0 ? "passed" : "FAILED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string part = quick ? "AT89C2051" : "AT89C55";

    QTemporaryDir dir;
    const std::string link = (fs::path(dir.path().toStdString()) / "tty").string();
    std::string sim = KVQOR_SIM;
    std::vector<char*> args{sim.data(), const_cast<char*>("--link"), const_cast<char*>(link.c_str()),
                            nullptr};
    pid_t simPid = -1;
    if (posix_spawn(&simPid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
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
        int index = -1;
        for (std::size_t i = 0; i < DeviceTable.size(); ++i) {
            if (DeviceTable[i].DeviceName == part)
                index = static_cast<int>(i);
        }
        form.findChild<QComboBox*>(QStringLiteral("SelectDevice"))->setCurrentIndex(index);
        form.SelectDeviceChange(index);
        if (!form.GetSession().HardwareFound()) {
            std::fprintf(stderr, "the simulated programmer did not answer on %s\n", link.c_str());
            result = 1;
        } else {
            std::printf("%s at 19200 baud, window over a pseudo-terminal to kvqor-sim\n", part.c_str());
            // Read fills the buffer with the part's whole range, which Program then sends back.
            OnePass(form, Operation::Read, "Read");
            OnePass(form, Operation::Program, "Program");
        }
        delete forms.QORForm;
    }
    ::kill(simPid, SIGTERM);
    ::waitpid(simPid, nullptr, 0);
    return result;
}
