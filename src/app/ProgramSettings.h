// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps what it remembers between runs: the desktop's usual settings place
// (~/.config/kvqor/kvqor.conf).

#include <QSettings>

namespace kvqor::app {

inline QSettings ProgramSettings() {
    return QSettings(QStringLiteral("kvqor"), QStringLiteral("kvqor"));
}

}  // namespace kvqor::app
