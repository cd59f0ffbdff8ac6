// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuKeys.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QShortcut>

namespace kvqor::app {

// Goes through the bar's titles in order, so an earlier menu picks its letter first: with "File"
// then "Find", File gets Alt+F and Find gets Alt+I.
void GiveMenusAltKeys(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    QSet<QChar> taken;
    for (QAction* title : bar->actions()) {
        if (title->menu() == nullptr)
            continue;
        for (const QChar c : title->text()) {
            const QChar letter = c.toUpper();
            if (!letter.isLetterOrNumber() || taken.contains(letter))
                continue;
            taken.insert(letter);
            auto* key = new QShortcut(QKeySequence(QStringLiteral("Alt+") + letter), &window);
            key->setObjectName(QStringLiteral("MenuKey") + letter);
            // The title is held through a QPointer, so a shortcut whose action was deleted does
            // nothing.
            QObject::connect(key, &QShortcut::activated, bar, [bar, title = QPointer<QAction>(title)] {
                if (title && title->isEnabled() && title->isVisible())
                    bar->setActiveAction(title);
            });
            // Stops at the first free letter: each menu gets one key at most, and a title whose
            // letters are all taken gets none.
            break;
        }
    }
}

}  // namespace kvqor::app
