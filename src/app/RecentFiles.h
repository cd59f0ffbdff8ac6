// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware files (or jobs) opened lately and the folder the file dialogs last used: the only
// things the program remembers between runs (QSettings, the desktop's usual place for them).

#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QObject;

namespace kvqor::app {

// How Recent Files names each of `paths`: the file's name, with as many of its folders before it
// as tell it from another entry of the same name ("a/fw/x.hex" and "b/fw/x.hex").
QStringList RecentFileLabels(const QStringList& paths);

class RecentFiles {
public:
    static constexpr int kMaxFiles = 8;
    // The lists kept: the firmware files, and the jobs.
    static inline const QString kFilesKey = QStringLiteral("recentFiles");
    static inline const QString kJobsKey = QStringLiteral("recentJobs");

    explicit RecentFiles(QString key = kFilesKey) : key_(std::move(key)) {}

    // Newest first, at most kMaxFiles, whole paths.
    QStringList Files() const;
    // `path` loaded: to the top of the list (once), the oldest beyond the limit dropped.
    void Add(const QString& path);
    void Remove(const QString& path);

    // The folder a file was last opened from or saved to; empty at first.
    QString LastFolder() const;
    void SetLastFolder(const QString& folder);

private:
    QString key_;
};

// Fills `menu` with `files` ("&1 name", the whole path as hint); choosing one calls `open` with it.
void FillRecentMenu(QMenu& menu, const QStringList& files, QObject* context,
                    const std::function<void(const QString&)>& open);

}  // namespace kvqor::app
