// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transfer's gauge, kept cheap: it shows whole per cents, so a value within the per cent shown
// is neither set nor repainted, and a new value is painted with the rest of the window in the
// event loop's next paint rather than at once (QProgressBar::setValue repaints on the spot).

class QProgressBar;

namespace kvqor::app {

// True when `value` shows as another whole per cent than the gauge shows now.
bool MovesGauge(const QProgressBar& gauge, int value);
// Sets the gauge's value, to be repainted with the window's next paint.
void SetGaugeValue(QProgressBar& gauge, int value);

}  // namespace kvqor::app
