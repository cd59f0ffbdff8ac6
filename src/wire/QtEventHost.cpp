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
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (wakeAt != kForever) {
        const Millis wait = std::min<Millis>(wakeAt - now, std::numeric_limits<int>::max());
        // Re-arming the timer for every wait costs more than the rest of the wait, so a running
        // timer that fires no later than needed is kept: at worst it wakes us early once, and the
        // caller's loop waits again.
        if (!deadline_.isActive() || deadline_.remainingTime() > wait) {
            deadline_.start(std::chrono::milliseconds(wait));
        }
    }
    // Sleeps in the event loop until the line's descriptor is ready, an event is posted (a button,
    // a Stop from another thread) or the deadline timer fires: a reply is handled the moment it
    // arrives, and nothing wakes while nothing happens.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventHost::Pause(Millis ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace kvqor
