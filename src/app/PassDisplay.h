// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run display's result lines and gauge. During a pass they change with every character; they
// take their newest texts and value at most every kPassRepaintMs (of the session's clock), on the
// repaint tick, and when the pass ends, and only what changed is repainted then. A gauge's
// setValue alone measures the style's text and groove each time, which per character cost more
// than the whole transfer. Outside a pass every change shows at once.

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/Host.h"
#include "ops/Display.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace kvqor::app {

class PassDisplay : public QObject {
public:
    // Somewhat below the pace at which a session on a thread of its own sends its lines on, so
    // that each of those shows as it comes.
    static constexpr int kPassRepaintMs = 150;

    // `window` holds the lines and gauge; `now` is the session's clock.
    PassDisplay(QWidget& window, const std::array<QLabel*, kResultLines>& lines, QProgressBar& gauge,
                std::function<Millis()> now);

    // A pass begins: the lines and gauge are held until their next repaint.
    void PassBegins();
    // The pass is over: the newest values show now, and changes show at once again.
    void PassEnds();

    void SetLine(int line, std::string_view text);
    void ShowGauge(std::uint16_t max);
    void SetProgress(std::uint16_t value);
    void HideGauge();

private:
    // Fixes the size of the lines and the gauge for the pass.
    void FixSizes();
    // `all`: the gauge too when it moved less than a per cent (the pass is ending).
    void Apply(bool all);
    void ApplyWhenDue();

    QWidget& window_;
    std::array<QLabel*, kResultLines> lines_;
    QProgressBar& gauge_;
    std::function<Millis()> now_;
    bool inPass_ = false;
    QTimer tick_;
    std::array<std::string, kResultLines> newest_;  // newest texts, while a pass holds them
    std::array<bool, kResultLines> lineNew_{};
    int progress_ = -1;  // newest gauge value not yet shown, or -1
    Millis applyAt_ = 0;
};

}  // namespace kvqor::app
