// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Enter presses the focused push button, in every window of the program: operators run device
// after device from the keyboard and expect Enter, not only Space, on Run. In the dialogs Qt
// already does this for its own buttons; the main window has no default button, so Enter did
// nothing there.

#include <QObject>

namespace kvqor::app {

class EnterPressesButton : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Installs one filter on the application, once however often it is called.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kvqor::app
