// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Host of the Qt front ends: time from a monotonic clock, and waits that sleep in Qt's event
// loop until something happens (a byte arrives, room in the output buffer, a button press, a
// timer) or the deadline passes, so a wait uses no CPU. The window and the command line derive
// from it and answer the stop question, the message boxes and the status line their own way.

#include <QElapsedTimer>
#include <QTimer>

#include "link/Host.h"

namespace kvqor {

class QtEventHost : public Host {
public:
    QtEventHost();

    // Milliseconds since this host was made, on a monotonic clock.
    Millis Now() override;
    // Handles pending events; with none pending, sleeps until one comes or until `wakeAt`.
    // Needs a QCoreApplication (or QApplication) in the process and an event dispatcher on the
    // calling thread (the main thread, or a QThread's).
    void PumpEvents(Millis wakeAt) override;
    // Sleeps without handling any event.
    void Pause(Millis ms) override;

private:
    QElapsedTimer clock_;
    // Wakes the event loop at the deadline. A precise timer: a coarse one may fire several
    // per cent early, which over a 1.5 s wait is longer than a character takes.
    QTimer deadline_;
};

}  // namespace kvqor
