// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every tile of the line runs: the part, the operation and the firmware file. A job, the
// remembered line or the operator's choices in the header all set the line through this one
// value (LineWindow::UseSetup).

#include <QString>
#include <QStringList>
#include <optional>

#include "device/Workspace.h"
#include "ops/Operation.h"

namespace kvqor::app {

struct LineSetup {
    QString part;  // the catalogue's name ("AT89C55"); empty: none chosen
    Operation operation = Operation::Auto;
    QString file;  // the firmware file; empty: none
};

// A job the line runs while it is open: every tile gets its part, operation and image (the image
// the job holds, never the file on disk), and its ports where it names them.
struct LineJob {
    QString name;  // the job file's name
    QString note;
    QString imageName;  // the image's own file name; empty: the operation sends none
    QString imageSha256;
    std::optional<Operation> operation;  // none: the job is not one the line runs (fuse-write)
    Workspace workspace;                 // the part and the image
    QStringList ports;                   // empty: the line keeps its own
    QStringList labels;                  // the slots' labels, one per port or none; empty for none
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
