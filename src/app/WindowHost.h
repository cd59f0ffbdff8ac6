// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Host of the desktop program: waits run Qt's event loop (QtEventHost), so the window repaints
// and its buttons work while an operation waits; the stop question and the message boxes go
// through the window's Dialogs; status texts go to the status bar.
//
// The window runs its exchanges on the GUI thread, where waking the event loop for every
// character of a transfer costs far more than the character (a few per cent of a core during a
// read). So a wait that comes right after the last wake-up first sleeps out the rest of
// kWakeSpacingNs and then takes everything that arrived meanwhile in one go: a click or a repaint
// waits those few milliseconds at most, and every deadline is kept, but each block's reply may
// wait as long. A session on a thread of its own (the command line) wakes for every byte instead.

#include <QElapsedTimer>
#include <functional>

#include "app/Dialogs.h"
#include "wire/QtEventHost.h"

namespace kvqor::app {

class WindowHost : public QtEventHost {
public:
    explicit WindowHost(Dialogs& dialogs) : dialogs_(dialogs) {}

    // Where ShowStatus texts go (the main window's status bar).
    void SetStatusSink(std::function<void(const QString&)> sink) { status_ = std::move(sink); }

    void PumpEvents(Millis wakeAt) override;
    bool Confirm(std::string_view text) override;
    void Message(MessageKind kind, std::string_view text) override;
    void ShowStatus(std::string_view text) override;

private:
    Dialogs& dialogs_;
    std::function<void(const QString&)> status_;
    // The least time between two sleeping waits' wake-ups: about 48 characters at 19200 baud.
    QElapsedTimer lastWake_;
    static constexpr qint64 kWakeSpacingNs = 25'000'000;  // 25 ms
};

}  // namespace kvqor::app
