// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentFiles.h"

#include "app/ProgramSettings.h"

#include <QFileInfo>

namespace kvqor::app {

namespace {

const QString kFilesKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("lastFolder");

}  // namespace

QStringList RecentFiles::Files() const {
    QStringList files = ProgramSettings().value(kFilesKey).toStringList();
    files.removeAll(QString());
    return files.mid(0, kMaxFiles);
}

void RecentFiles::Add(const QString& path) {
    const QString whole = QFileInfo(path).absoluteFilePath();
    QStringList files = Files();
    files.removeAll(whole);
    files.prepend(whole);
    ProgramSettings().setValue(kFilesKey, files.mid(0, kMaxFiles));
}

void RecentFiles::Remove(const QString& path) {
    QStringList files = Files();
    files.removeAll(path);
    ProgramSettings().setValue(kFilesKey, files);
}

QString RecentFiles::LastFolder() const {
    return ProgramSettings().value(kFolderKey).toString();
}

void RecentFiles::SetLastFolder(const QString& folder) {
    ProgramSettings().setValue(kFolderKey, folder);
}

}  // namespace kvqor::app
