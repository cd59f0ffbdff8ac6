// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/QtEventHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <limits>

namespace kvqor {

QtEventHost::QtEventHost() {
    clock_.start();
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
}

Millis QtEventHost::Now() {
    return clock_.elapsed();
}

void QtEventHost::PumpEvents(Millis wakeAt) {
    const Millis now = Now();
    if (wakeAt <= now) {
        // These calls come once per character sent or taken. Handling events at most every
        // kPumpSpacingNs keeps Stop and the repainting live without a long transfer spending
        // its time in the event loop.
        if (lastPump_.isValid() && lastPump_.nsecsElapsed() < kPumpSpacingNs)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        lastPump_.start();
        return;
    }
    if (wakeAt != kForever) {
        const Millis wait = std::min<Millis>(wakeAt - now, std::numeric_limits<int>::max());
        // A read arms a new deadline for every character. Re-arming the timer each time costs
        // more than the rest of the wait, so a running timer that fires no later than needed is
        // kept: at worst it wakes us early once, and the caller's loop waits again.
        if (!deadline_.isActive() || deadline_.remainingTime() > wait) {
            deadline_.start(std::chrono::milliseconds(wait));
        }
    }
    // A transfer from the programmer brings a character every half millisecond, and waking the
    // event loop for each costs far more than handling it. So a wait that comes right after the
    // last wake-up first sleeps out the rest of kWakeSpacingNs, and then takes everything that
    // arrived meanwhile in one go. A click or a repaint waits those few milliseconds at most, well
    // below what anyone notices and far within every time limit; the deadline is kept.
    if (lastWake_.isValid()) {
        qint64 nap = kWakeSpacingNs - lastWake_.nsecsElapsed();
        if (wakeAt != kForever)
            nap = std::min<qint64>(nap, (wakeAt - now) * 1'000'000);
        if (nap > 0)
            QThread::usleep(static_cast<unsigned long>(nap / 1000));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    lastPump_.start();
    lastWake_.start();
}

void QtEventHost::Pause(Millis ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace kvqor
