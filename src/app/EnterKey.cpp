// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EnterKey.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace kvqor::app {

void EnterPressesButton::Install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr ||
        app->findChild<EnterPressesButton*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    app->installEventFilter(new EnterPressesButton(app));
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Keypad Enter carries the keypad modifier; any other modifier is someone else's shortcut.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Key events reach a button only while it has the keyboard focus.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || !button->isEnabled())
        return false;
    // A held key presses once, as Space does.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

}  // namespace kvqor::app
