// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/LineSetup.h"

#include <QSettings>

namespace kvqor::app {

namespace {

// Keeps the line's set-up, gang flag and port list under the "Line" group of the program's
// QSettings. RememberLine writes the part, the operation by its name, the file and the gang flag,
// then replaces the whole ports array; RememberedLine reads the same keys back. The ports, labels
// and skipped lists are written and read by one index, so they stay in step only while each has
// one entry per port.
const QString kGroup = QStringLiteral("Line");

}  // namespace

LineMemory RememberedLine() {
    QSettings settings(QStringLiteral("kvqor"), QStringLiteral("kvqor"));
    settings.beginGroup(kGroup);
    LineMemory line;
    line.setup.part = settings.value(QStringLiteral("part")).toString();
    const std::string op =
        settings.value(QStringLiteral("operation"), QStringLiteral("auto")).toString().toStdString();
    // A missing entry is read as "auto", and any name OperationNamed does not recognise falls back
    // to Operation::Auto rather than failing.
    line.setup.operation = OperationNamed(op).value_or(Operation::Auto);
    line.setup.file = settings.value(QStringLiteral("file")).toString();
    line.gang = settings.value(QStringLiteral("gang"), false).toBool();
    const int count = settings.beginReadArray(QStringLiteral("ports"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString port = settings.value(QStringLiteral("port")).toString();
        // An entry without a port is dropped together with its label and skip flag, so the three
        // lists keep the same length.
        if (port.isEmpty())
            continue;
        line.ports << port;
        line.labels << settings.value(QStringLiteral("label")).toString();
        line.skipped << settings.value(QStringLiteral("skipped"), false).toBool();
    }
    settings.endArray();
    return line;
}

void RememberLine(const LineMemory& line) {
    QSettings settings(QStringLiteral("kvqor"), QStringLiteral("kvqor"));
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("part"), line.setup.part);
    settings.setValue(QStringLiteral("operation"),
                      QString::fromUtf8(InfoOf(line.setup.operation).name.data(),
                                        static_cast<qsizetype>(InfoOf(line.setup.operation).name.size())));
    settings.setValue(QStringLiteral("file"), line.setup.file);
    settings.setValue(QStringLiteral("gang"), line.gang);
    // Removing the old array first clears entries past the new count, which would otherwise stay
    // behind in the settings when the line gets shorter.
    settings.remove(QStringLiteral("ports"));
    settings.beginWriteArray(QStringLiteral("ports"), static_cast<int>(line.ports.size()));
    for (int i = 0; i < line.ports.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("port"), line.ports[i]);
        // value(i) gives an empty label or false when labels or skipped is shorter than ports, so
        // a short list still writes a whole entry.
        settings.setValue(QStringLiteral("label"), line.labels.value(i));
        settings.setValue(QStringLiteral("skipped"), line.skipped.value(i, false));
    }
    settings.endArray();
}

}  // namespace kvqor::app
