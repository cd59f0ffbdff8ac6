// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's port box (SelectComPort): the system's ports and the typed names that found a
// programmer, brought up to date when the list opens; an entry chosen, or a name typed and
// confirmed with Enter or by leaving the box, is opened and identified on the session's thread.
// After the line was lost, Enter in the unchanged box (or Connect) opens the named port again.

#include <QComboBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/Ports.h"

namespace kvqor::station {
class SessionRunner;
}

namespace kvqor::app {

// A drop-down box that tells before its list opens, so the list can be brought up to date.
class ListBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void AboutToShowList();
};

class PortBox : public QObject {
    Q_OBJECT
public:
    // Makes the box in `parent`; ports are listed by `ports` and opened through `runner`.
    PortBox(QWidget& parent, PortOpener& ports, station::SessionRunner& runner);

    ListBox* Box() const { return box_; }
    // The box entry whose port is open; empty when none.
    const QString& OpenPort() const { return openPort_; }

    // Fills the list afresh.
    void Fill();
    // An entry chosen: opens it (the open port again: no new open) and identifies.
    void Choose(int index);
    // The box's text confirmed (Enter, or leaving the box): a name not handled yet is opened.
    void Typed();
    // Enter in the box: as Typed, and after a lost line the same name again.
    void EnterPressed();

    // --- what the runner reported
    void Identified(bool found);
    void OpenFailed();
    void LineLost();

signals:
    // An open and identification was asked for: what the window showed of the last one is old.
    void Opening();

private:
    void Refresh();
    void OpenAndIdentify(const QString& entry);

    PortOpener& ports_;
    station::SessionRunner& runner_;
    ListBox* box_;
    QStringList typedPorts_;  // typed names that found a programmer
    QString handledText_;     // the box's text as last opened, so that leaving it does not reopen
    QString openPort_;        // the box entry whose port is open; empty when none
    QString openingPort_;     // the entry being opened and identified
    QString typedPending_;    // a typed name being identified: listed when found
    bool lineLost_ = false;   // the open line went away: Enter opens it again
};

}  // namespace kvqor::app
