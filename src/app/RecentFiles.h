// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware files loaded lately and the folder the file dialogs last used: the only things
// the program remembers between runs (QSettings, the desktop's usual place for them).

#include <QString>
#include <QStringList>

namespace kvqor::app {

// How Recent Files names each of `paths`: the file's name, with as many of its folders before it
// as tell it from another entry of the same name ("a/fw/x.hex" and "b/fw/x.hex").
QStringList RecentFileLabels(const QStringList& paths);

class RecentFiles {
public:
    static constexpr int kMaxFiles = 8;

    // Newest first, at most kMaxFiles, whole paths.
    QStringList Files() const;
    // `path` loaded: to the top of the list (once), the oldest beyond the limit dropped.
    void Add(const QString& path);
    void Remove(const QString& path);

    // The folder a file was last opened from or saved to; empty at first.
    QString LastFolder() const;
    void SetLastFolder(const QString& folder);
};

}  // namespace kvqor::app
