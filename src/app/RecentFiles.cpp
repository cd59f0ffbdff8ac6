// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace kvqor::app {

namespace {

const QString kFolderKey = QStringLiteral("lastFolder");

QSettings Store() {
    return QSettings(QStringLiteral("kvqor"), QStringLiteral("kvqor"));
}

}  // namespace

QStringList RecentFiles::Files() const {
    QStringList files = Store().value(key_).toStringList();
    files.removeAll(QString());
    return files.mid(0, kMaxFiles);
}

void RecentFiles::Add(const QString& path) {
    const QString whole = QFileInfo(path).absoluteFilePath();
    QStringList files = Files();
    files.removeAll(whole);
    files.prepend(whole);
    Store().setValue(key_, files.mid(0, kMaxFiles));
}

void RecentFiles::Remove(const QString& path) {
    QStringList files = Files();
    files.removeAll(path);
    Store().setValue(key_, files);
}

QString RecentFiles::LastFolder() const {
    return Store().value(kFolderKey).toString();
}

void RecentFiles::SetLastFolder(const QString& folder) {
    Store().setValue(kFolderKey, folder);
}

}  // namespace kvqor::app
