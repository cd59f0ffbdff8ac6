// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PassTimes.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "app/Dialogs.h"

namespace kvqor::app {

namespace {
// A single-reply step (an erase takes seconds) moves nothing on screen meanwhile: the elapsed
// time goes on by itself.
constexpr int kTickMs = 1000;
}  // namespace

PassTimes::PassTimes(QStatusBar& bar, std::function<Millis()> now, long baud)
    : QObject(&bar), now_(std::move(now)), clock_(baud) {
    label_ = new QLabel(&bar);
    label_->setObjectName(QStringLiteral("PassTime"));
    bar.addPermanentWidget(label_);
    tick_ = new QTimer(this);
    tick_->setInterval(kTickMs);
    connect(tick_, &QTimer::timeout, this, &PassTimes::Show);
}

void PassTimes::RunStateChanged(RunState state) {
    const RunState previous = state_;
    state_ = state;
    if (state == RunState::Pass && previous != RunState::Pass) {
        clock_.PassBegins(now_());
        tick_->start();
        // The time ticks on through the pass: at a fixed size, which only grows, each new text
        // repaints the label alone instead of laying out the status bar and repainting all of it.
        label_->setFixedSize(label_->sizeHint());
        inPass_ = true;
    } else if (state != RunState::Pass && previous == RunState::Pass) {
        clock_.PassEnds(now_());
        tick_->stop();
        inPass_ = false;
        label_->setMinimumSize(0, 0);
        label_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Until the pass's verdict says more (a compare's chip read has none).
        ended_ = QStringLiteral("Took %1").arg(ToQString(FormatDuration(clock_.LastPass().value_or(0))));
    }
    Show();
}

void PassTimes::GaugeShown(std::uint16_t last) {
    clock_.GaugeShown(last, now_());
}

void PassTimes::Progress(std::uint16_t at) {
    clock_.Progress(at, now_());
    Show();
}

void PassTimes::PassEnded(bool passed) {
    if (const auto took = clock_.LastPass()) {
        const QString duration = ToQString(FormatDuration(*took));
        ended_ = passed ? QStringLiteral("Pass took %1").arg(duration)
                        : QStringLiteral("Failed after %1").arg(duration);
        Show();
    }
}

QString PassTimes::Text() const {
    return shown_;
}

void PassTimes::Show() {
    const Millis now = now_();
    QString text;
    if (const auto elapsed = clock_.Elapsed(now)) {
        text = QStringLiteral("Elapsed %1").arg(ToQString(FormatDuration(*elapsed)));
        if (const auto left = clock_.TimeLeft(now))
            text += QStringLiteral("  Left %1").arg(ToQString(FormatDuration(*left)));
    } else {
        text = ended_;
    }
    if (text == shown_)
        return;
    shown_ = text;
    label_->setText(text);
    if (inPass_ && label_->sizeHint().width() > label_->width())
        label_->setFixedWidth(label_->sizeHint().width());
}

}  // namespace kvqor::app
