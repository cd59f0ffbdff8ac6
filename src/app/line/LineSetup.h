// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every tile of the line runs: the part, the operation and the firmware file. A job, the
// remembered line or the operator's choices in the header all set the line through this one
// value (LineWindow::UseSetup).

#include <QString>
#include <QStringList>
#include <optional>

#include "ops/Operation.h"

namespace kvqor::app {

struct LineSetup {
    QString part;  // the catalogue's name ("AT89C55"); empty: none chosen
    Operation operation = Operation::Auto;
    QString file;  // the firmware file; empty: none
};

// The line as it is remembered for the next start.
struct LineMemory {
    LineSetup setup;
    QStringList ports;
    QStringList labels;   // one per port; empty for the default
    QList<bool> skipped;  // one per port
    bool gang = false;
};

// Reads and writes the line in the program's settings (QSettings).
LineMemory RememberedLine();
void RememberLine(const LineMemory& line);

}  // namespace kvqor::app
