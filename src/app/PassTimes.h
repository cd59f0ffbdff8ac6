// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass's times in the status bar: while a pass runs, how long it has run and, during a block
// transfer, how long it still needs; after it, how long it took. Fed from the window's Display
// calls, in the order they come, whether called directly or delivered as queued signals.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "link/Host.h"
#include "ops/Display.h"
#include "ops/PassClock.h"

class QLabel;
class QStatusBar;
class QTimer;

namespace kvqor::app {

class PassTimes : public QObject {
    Q_OBJECT
public:
    // `now` is the session's clock.
    PassTimes(QStatusBar& bar, std::function<Millis()> now, long baud = kLineBaud);

    void RunStateChanged(RunState state);
    void GaugeShown(std::uint16_t last);
    void Progress(std::uint16_t at);
    void PassEnded(bool passed);

    QString Text() const;

private:
    // Shows the times when they read differently from what is shown (whole seconds).
    void Show();

    std::function<Millis()> now_;
    PassClock clock_;
    RunState state_ = RunState::Idle;
    QLabel* label_;
    QTimer* tick_;
    bool inPass_ = false;  // the label keeps its size through a pass
    QString shown_;
    QString ended_;  // how long the last pass took, as shown after it
};

}  // namespace kvqor::app
