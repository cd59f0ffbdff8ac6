// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Remember Port, Part and File: when checked (it is not at first, so the start-up stays as
// it always was), the window keeps the port, the part and the loaded file when it closes, and the
// next start opens them again. A file that changed on disk in between is loaded as it is now, and
// the status bar says so.

#include <QObject>
#include <QString>
#include <functional>

#include "device/FileStamp.h"

class QAction;
class QMenu;

namespace kvqor::app {

inline const QString kRememberBench = QStringLiteral("Remember Port, Part and File");
// %1: the file's name.
inline const QString kChangedSinceLastRun =
    QStringLiteral("%1 changed since the last run; loaded as it is now");
inline const QString kGoneSinceLastRun = QStringLiteral("%1 is no longer there; no file was loaded");

// What the bench is set to.
struct BenchState {
    QString port;  // the port box entry that is open
    QString part;  // the part's catalogue name
    QString file;  // the loaded file's whole path
    FileStamp stamp;
};

// What the window does for the memory: tell its state, and take each part of it back.
struct BenchActions {
    std::function<BenchState()> current;
    std::function<void(const QString& part)> choosePart;
    std::function<void(const QString& path)> loadFile;
    std::function<void(const QString& port)> openPort;
    std::function<void(const QString& text)> status;
};

class BenchMemory : public QObject {
    Q_OBJECT
public:
    BenchMemory(BenchActions actions, QObject* parent);

    // Puts the check item into `file`, after its Recent Files and before its Exit.
    void AddTo(QMenu& file);
    bool Remembers() const;
    void SetRemembers(bool on);

    // The window closes: its state is kept when the item is checked.
    void Save();
    // At start: the part, the file and the port as they were kept, when the item is checked.
    void Restore();

    // Kept state, as the next start would find it.
    static BenchState Kept();

private:
    BenchActions actions_;
    QAction* action_ = nullptr;
};

}  // namespace kvqor::app
