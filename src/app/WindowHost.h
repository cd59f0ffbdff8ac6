// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Host of the desktop window's own thread: time from a monotonic clock (the pass display's
// repaint pacing) and the boxes the window asks for itself (Device > Fuse's refusals) through
// its Dialogs; status texts go to the status bar. The session runs on a thread of its own
// (station::SessionRunner) with the real-time host there; tests give the window a host of this
// kind on a virtual clock, and the session then runs inline with it.

#include <functional>

#include "app/Dialogs.h"
#include "wire/QtEventHost.h"

namespace kvqor::app {

class WindowHost : public QtEventHost {
public:
    explicit WindowHost(Dialogs& dialogs) : dialogs_(dialogs) {}

    // Where ShowStatus texts go (the main window's status bar).
    void SetStatusSink(std::function<void(const QString&)> sink) { status_ = std::move(sink); }

    bool Confirm(std::string_view text) override;
    void Message(MessageKind kind, std::string_view text) override;
    void ShowStatus(std::string_view text) override;

private:
    Dialogs& dialogs_;
    std::function<void(const QString&)> status_;
};

}  // namespace kvqor::app
