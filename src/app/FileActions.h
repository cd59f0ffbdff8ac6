// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's firmware files: File > Open and Save, a dropped file, Recent Files, the loaded
// file's watch on disk and the check before a pass that it is not an old build, and what a load
// says on the status bar. The window owns one and calls it from its menu handlers.

#include <QObject>
#include <QString>
#include <functional>

#include "app/Dialogs.h"
#include "app/RecentFiles.h"
#include "app/StatusNews.h"
#include "device/FileStamp.h"
#include "device/Notice.h"
#include "device/Workspace.h"

class QLineEdit;
class QMenu;
class QMimeData;

namespace kvqor::app {

class FileWatch;

// Every firmware extension first, then one filter per format, then every file.
inline const QString kOpenFilter = QStringLiteral(
    "Firmware Files|*.hex;*.ihx;*.rom;*.s19;*.s28;*.s37;*.srec;*.mot;*.elf;*.bin"
    "|Intel HEX Files|*.hex;*.ihx;*.rom|Motorola S-Record Files|*.s19;*.s28;*.s37;*.srec;*.mot"
    "|ELF Files|*.elf|Binary Files|*.bin|All Files|*");
// The formats a save writes; a name typed without extension gets the chosen filter's first one.
inline const QString kSaveFilter = QStringLiteral(
    "Intel HEX Files|*.hex;*.ihx;*.rom|Motorola S-Record Files|*.s19;*.s28;*.s37;*.srec;*.mot"
    "|Binary Files|*.bin");
inline const QString kOverwriteQuestion = QStringLiteral("Do you want to overwrite?");
// The question names the file (%1: its whole path), since the dialog may have been left in
// another folder than the one the user thinks of.
inline const QString kOverwriteNamed = QStringLiteral("%1 already exists.\n") + kOverwriteQuestion;
// The loaded file, watched on disk (%1: its name).
inline const QString kChangedOnDisk = QStringLiteral("%1 changed on disk");
inline const QString kLoadAgainQuestion = QStringLiteral("%1 changed on disk. Load it again?");
inline const QString kRecentGone = QStringLiteral("%1 is no longer there; it was taken off the list");
inline const QString kNoDropNow = QStringLiteral("A file cannot be loaded while a command runs");
inline const QString kGoneFromDisk = QStringLiteral("%1 is no longer on disk; the buffer keeps it as loaded");
inline const QString kNotLoadedAgain =
    QStringLiteral("%1 could not be loaded again; the buffer is kept and the pass did not start");

// Whether a save may write `path`: yes when nothing is there, else only after the question that
// names the file is answered Yes. No is its default: Enter pressed once too often must not replace
// a file.
bool MayReplace(Dialogs& dialogs, const QString& path);

class FileActions : public QObject {
    Q_OBJECT
public:
    // What the window does around a load: its buffer, its boxes, its fields, and the Production
    // menu's word that a file was loaded.
    struct Window {
        std::function<Workspace&()> workspace;
        std::function<void(const Notices&)> showNotices;
        std::function<void()> showFields;
        std::function<void(const QString&)> fileLoaded;
        std::function<void()> entryDone;         // after a Recent Files entry: where the focus goes
        std::function<void()> workspaceChanged;  // a load replaced the buffer: the session takes it
    };

    FileActions(Dialogs& dialogs, Window window, QMenu& recentMenu, QLineEdit& fileName, StatusNews& status,
                QObject* parent = nullptr);

    void Open();
    void Save();
    // Loads a file as File > Open does once a name is chosen (a drop, a Recent Files entry).
    void LoadFile(const QString& chosen);
    // A Recent Files entry: loads it, or takes it off the list when it is gone.
    void OpenRecentFile(const QString& path);
    void FillRecentMenu();
    // Before a pass that sends or compares the buffer: a changed file is offered for loading
    // again, a vanished one is said so. False when the pass must not start: the question was
    // cancelled, or the file was to be loaded again and could not be loaded whole.
    bool CheckLoadedFile();
    // The buffer no longer comes from a file (a passing read): nothing to watch or name.
    void BufferNotFromFile();
    // The whole path of the file the buffer was loaded from; empty when it comes from none.
    QString LoadedPath() const;
    // What the loaded file was like when it was loaded (or last acknowledged).
    const FileStamp& LoadedStamp() const;

private:
    // What a load of `chosen` did, on the fields, the watch, the boxes and the status bar.
    void ShowLoad(const QString& chosen, const LoadReport& report);
    // Where the file dialogs start: the loaded file's folder, else the last one used.
    QString DialogFolder() const;
    // The status bar's word that the loaded file changed or vanished.
    void ShowFileChange(FileChange change);
    // The chosen file's whole path as the File Name field's tooltip and status text.
    void ShowFilePath(const QString& path);

    Dialogs& dialogs_;
    Window window_;
    QMenu& recentMenu_;
    QLineEdit& fileName_;
    StatusNews& status_;
    FileWatch* watch_ = nullptr;
    RecentFiles recent_;
};

}  // namespace kvqor::app
