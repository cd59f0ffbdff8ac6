// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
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

void FillRecentMenu(QMenu& menu, const QStringList& files, QObject* context,
                    const std::function<void(const QString&)>& open) {
    menu.clear();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QAction* a = menu.addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        a->setStatusTip(path);
        QObject::connect(a, &QAction::triggered, context, [open, path] { open(path); });
    }
}

QString RecentFiles::LastFolder() const {
    return Store().value(kFolderKey).toString();
}

void RecentFiles::SetLastFolder(const QString& folder) {
    Store().setValue(kFolderKey, folder);
}

}  // namespace kvqor::app
