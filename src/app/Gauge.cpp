// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Gauge.h"

#include <QProgressBar>
#include <algorithm>

namespace kvqor::app {

bool MovesGauge(const QProgressBar& gauge, int value) {
    const qint64 max = std::max<qint64>(gauge.maximum(), 1);
    const auto percent = [max](qint64 v) { return (v * 200 + max) / (max * 2); };
    return percent(value) != percent(gauge.value());
}

void SetGaugeValue(QProgressBar& gauge, int value) {
    if (gauge.value() == value)
        return;
    gauge.setUpdatesEnabled(false);
    gauge.setValue(value);
    gauge.setUpdatesEnabled(true);  // asks for the repaint, made with the window's next paint
}

}  // namespace kvqor::app
