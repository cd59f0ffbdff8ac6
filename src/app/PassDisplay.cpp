// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PassDisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <vector>

#include "app/Dialogs.h"
#include "app/Gauge.h"

namespace kvqor::app {

PassDisplay::PassDisplay(QWidget& window, const std::array<QLabel*, kResultLines>& lines, QProgressBar& gauge,
                         std::function<Millis()> now)
    : QObject(&window), window_(window), lines_(lines), gauge_(gauge), now_(std::move(now)) {
    // Reads as live and keeps a transfer's CPU low. Run and Stop are not held: a click shows at
    // once. The tick runs only while something waits to be shown.
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, [this] {
        applyAt_ = now_() + kPassRepaintMs;
        Apply(false);
    });
}

void PassDisplay::PassBegins() {
    inPass_ = true;
    FixSizes();
}

void PassDisplay::PassEnds() {
    if (!inPass_)
        return;
    inPass_ = false;
    tick_.stop();
    Apply(true);
}

void PassDisplay::FixSizes() {
    std::vector<QWidget*> widgets(lines_.begin(), lines_.end());
    widgets.push_back(&gauge_);
    for (QWidget* w : widgets) {
        // The window does not change size during a pass: a line whose size is fixed does not lay
        // the whole window out again each time its text changes, and repaints only itself.
        if (window_.isVisible() && w->isVisible() && w->minimumSize() != w->maximumSize())
            w->setFixedSize(w->size());
    }
}

void PassDisplay::SetLine(int line, std::string_view text) {
    if (line < 1 || line > kResultLines)
        return;
    const auto index = static_cast<std::size_t>(line - 1);
    if (inPass_) {
        newest_[index].assign(text);
        lineNew_[index] = true;
        ApplyWhenDue();
        return;
    }
    lineNew_[index] = false;
    QLabel* label = lines_[index];
    const QString shown = ToQString(text);
    if (label->text() != shown)
        label->setText(shown);
}

void PassDisplay::Apply(bool all) {
    for (std::size_t i = 0; i < newest_.size(); ++i) {
        if (!lineNew_[i])
            continue;
        lineNew_[i] = false;
        const QString shown = ToQString(newest_[i]);
        if (lines_[i]->text() != shown)
            lines_[i]->setText(shown);
    }
    if (progress_ >= 0) {
        // Between two whole per cents the gauge is neither set nor repainted (a large part's
        // transfer moves it one per cent every few hundred milliseconds).
        if (!all && !MovesGauge(gauge_, progress_))
            return;
        SetGaugeValue(gauge_, progress_);
        progress_ = -1;
    }
}

void PassDisplay::ApplyWhenDue() {
    const Millis now = now_();
    if (now < applyAt_) {
        if (!tick_.isActive())
            tick_.start(static_cast<int>(applyAt_ - now));
        return;
    }
    tick_.stop();
    applyAt_ = now + kPassRepaintMs;
    Apply(false);
}

void PassDisplay::ShowGauge(std::uint16_t max) {
    progress_ = -1;
    gauge_.setRange(0, std::max<int>(max, 1));
    gauge_.setValue(0);
    gauge_.setVisible(true);
}

void PassDisplay::SetProgress(std::uint16_t value) {
    if (inPass_) {
        progress_ = value;
        ApplyWhenDue();
        return;
    }
    progress_ = -1;
    if (gauge_.value() != value)
        gauge_.setValue(value);
}

void PassDisplay::HideGauge() {
    progress_ = -1;
    gauge_.setVisible(false);
}

}  // namespace kvqor::app
