// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five windows against the simulated programmer on the virtual clock: the programmer answers
// on the port box entry given, boxes and dialogs are scripted.

#include <QLabel>
#include <QPushButton>
#include <functional>

#include "AppTestSupport.h"
#include "app/Forms.h"
#include "app/QORForm.h"
#include "sim/VirtualProgrammer.h"

namespace kvqor::app::test {

struct SimBench {
    sim::VirtualClock clock;
    sim::VirtualWire line{clock};
    sim::VirtualProgrammer programmer{clock, line};
    ScriptedDialogs dialogs;
    VirtualWindowHost host{dialogs, clock};
    TestPorts ports;
    Forms forms{};

    explicit SimBench(const QString& portEntry = QStringLiteral("Com1")) {
        ports.lines[portEntry] = [this] { return std::make_unique<SharedWire>(line); };
        forms = CreateForms(dialogs, &host, &ports);
    }
    ~SimBench() { delete forms.QORForm; }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    TQORForm& Form() { return *forms.QORForm; }
};

// The bench as an operator sets it up: the programmer's port, the AT89C2051, the pattern loaded.
inline void SetUpPatternBench(SimBench& b) {
    b.Form().SelectComPortChange(0);
    b.Form().SelectDeviceChange(kPatternPart);
    b.dialogs.openNames.push_back(kPatternFixture);
    b.Form().FileOpen1Execute();
}

// Presses Run once for an Auto pass and ends the operation when it is over; true if it passed.
// `whileRunning` looks at the window every 50 ms of the pass.
inline bool OneAutoPass(SimBench& b, const std::function<void()>& whileRunning = {}) {
    auto* start = b.Form().findChild<QPushButton*>("StartRun");
    auto* stop = b.Form().findChild<QPushButton*>("StopRun");
    bool passed = false;
    b.clock.At(b.clock.Now() + 60, [start] { start->click(); });
    std::function<void()> watch = [&] {
        if (whileRunning)
            whileRunning();
        if (start->isEnabled() &&
            b.Form().findChild<QLabel*>("DisplayRun6")->text() == "Auto Program..Pass") {
            passed = true;
            stop->click();
            return;
        }
        b.clock.After(50, watch);
    };
    b.clock.After(100, watch);
    b.Form().RunDeviceCommand(Operation::Auto);
    return passed;
}

}  // namespace kvqor::app::test
