// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowHost.h"

#include <QThread>
#include <algorithm>

namespace kvqor::app {

void WindowHost::PumpEvents(Millis wakeAt) {
    const Millis now = Now();
    if (wakeAt > now && lastWake_.isValid()) {
        qint64 nap = kWakeSpacingNs - lastWake_.nsecsElapsed();
        if (wakeAt != kForever)
            nap = std::min<qint64>(nap, (wakeAt - now) * 1'000'000);
        if (nap > 0)
            QThread::usleep(static_cast<unsigned long>(nap / 1000));
    }
    QtEventHost::PumpEvents(wakeAt);
    if (wakeAt > now)
        lastWake_.start();
}

bool WindowHost::Confirm(std::string_view text) {
    return dialogs_.Confirm(ToQString(text));
}

void WindowHost::Message(MessageKind kind, std::string_view text) {
    dialogs_.Message(kind, ToQString(text));
}

void WindowHost::ShowStatus(std::string_view text) {
    if (status_)
        status_(ToQString(text));
}

}  // namespace kvqor::app
