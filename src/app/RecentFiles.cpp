// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentFiles.h"

#include "app/ProgramSettings.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace kvqor::app {

namespace {

// One key for the folder whatever `key_` holds, so the firmware list and the job list share a
// single last folder.
const QString kFolderKey = QStringLiteral("lastFolder");

}  // namespace

// Example: "/a/fw/x.hex" and "/b/fw/x.hex" split to [a,fw,x.hex] and [b,fw,x.hex]; they share 2
// trailing parts, so each keeps 3 and reads "a/fw/x.hex". A name no other entry has keeps 1 part,
// just "x.hex".
QStringList RecentFileLabels(const QStringList& paths) {
    QList<QStringList> parts;
    for (const QString& p : paths)
        parts << QFileInfo(p).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The trailing parts two paths share; one more than that tells them apart.
    const auto shared = [](const QStringList& a, const QStringList& b) {
        qsizetype n = 0;
        while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
            ++n;
        return n;
    };
    QStringList labels;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        qsizetype keep = 1;
        for (qsizetype j = 0; j < parts.size(); ++j) {
            // Only entries with the same file name widen each other; a path that splits to nothing
            // is skipped here.
            if (j != i && !parts[i].isEmpty() && !parts[j].isEmpty() && parts[i].last() == parts[j].last())
                keep = std::max(keep, shared(parts[i], parts[j]) + 1);
        }
        // Identical paths share every part, so shared + 1 passes the size; clamped, the label is
        // the whole path without its leading "/".
        keep = std::min(keep, parts[i].size());
        labels << parts[i].mid(parts[i].size() - keep).join(QLatin1Char('/'));
    }
    return labels;
}

QStringList RecentFiles::Files() const {
    // Read fresh on each call; empty entries are dropped and any beyond kMaxFiles ignored,
    // whatever the settings hold.
    QStringList files = ProgramSettings().value(key_).toStringList();
    files.removeAll(QString());
    return files.mid(0, kMaxFiles);
}

void RecentFiles::Add(const QString& path) {
    const QString whole = QFileInfo(path).absoluteFilePath();
    QStringList files = Files();
    // A path already listed moves to the top instead of appearing twice.
    files.removeAll(whole);
    files.prepend(whole);
    ProgramSettings().setValue(key_, files.mid(0, kMaxFiles));
}

void RecentFiles::Remove(const QString& path) {
    QStringList files = Files();
    // Compared as given, not made absolute, so `path` must match the stored form, as Files()
    // returns it.
    files.removeAll(path);
    ProgramSettings().setValue(key_, files);
}

void FillRecentMenu(QMenu& menu, const QStringList& files, QObject* context,
                    const std::function<void(const QString&)>& open) {
    menu.clear();
    const QStringList labels = RecentFileLabels(files);
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // A "&" of the name is shown, not taken for the entry's key.
        QString label = labels[i];
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // "&1" to "&8" make the entry's number its keyboard key.
        QAction* a = menu.addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(label));
        a->setToolTip(path);
        a->setStatusTip(path);
        // The path is captured per action; with `context` as receiver, the connection goes when
        // `context` is destroyed.
        QObject::connect(a, &QAction::triggered, context, [open, path] { open(path); });
    }
    menu.setEnabled(!files.isEmpty());
}

QString RecentFiles::LastFolder() const {
    return ProgramSettings().value(kFolderKey).toString();
}

void RecentFiles::SetLastFolder(const QString& folder) {
    ProgramSettings().setValue(kFolderKey, folder);
}

}  // namespace kvqor::app
