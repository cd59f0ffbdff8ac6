// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "app/AboutBox.h"
#include "app/AdapterForm.h"
#include "app/EditForm.h"
#include "app/EnterKey.h"
#include "app/FuseForm.h"
#include "app/Pictures.h"
#include "app/QORForm.h"

namespace kvqor::app {

void SetUpApplication() {
    // The name only: a display name set as well would be appended to every window title by
    // the window system's decoration ("... Programmer — KV-QOR V3.01"). Without one it reads
    // as the application name.
    QApplication::setApplicationName(kApplicationTitle);
    // The installed icon when there is one, so the window matches its menu entry.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("kvqor"), QIcon(QPixmap::fromImage(AboutPicture()))));
    QGuiApplication::setDesktopFileName(QStringLiteral("kvqor"));
}

Forms CreateForms(Dialogs& dialogs, WindowHost* host, PortOpener* ports) {
    EnterPressesButton::Install();
    Forms f{};
    f.QORForm = new TQORForm(dialogs, host, ports);
    f.AboutBox = new TAboutBox(f.QORForm);
    f.EditForm = new TEditForm(f.QORForm);
    f.FuseForm = new TFuseForm(f.QORForm->Runner(), f.QORForm);
    f.AdapterForm = new TAdapterForm(f.QORForm);
    f.QORForm->SetWindows(f.AboutBox, f.EditForm, f.FuseForm, f.AdapterForm);
    return f;
}

}  // namespace kvqor::app
