// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileWatch.h"

#include <QMimeData>
#include <QUrl>

#include <QFileInfo>

namespace kvqor::app {

QString DroppedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1 ||
        !mime->urls().front().isLocalFile())
        return {};
    return mime->urls().front().toLocalFile();
}

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        Rearm();
        Look();
    });
    // A file renamed over the watched one, or the file coming back, shows in its folder only.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        Rearm();
        Look();
    });
}

void FileWatch::Watch(const QString& path) {
    Clear();
    path_ = QFileInfo(path).absoluteFilePath();
    known_ = FileStamp::Of(path_.toStdString());
    told_ = known_;
    Rearm();
}

void FileWatch::Clear() {
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    path_.clear();
    known_ = {};
    told_ = {};
}

FileChange FileWatch::Check() const {
    if (!Active())
        return FileChange::Same;
    const FileStamp now = FileStamp::Of(path_.toStdString());
    if (now == known_)
        return FileChange::Same;
    return now.exists ? FileChange::Changed : FileChange::Vanished;
}

void FileWatch::Acknowledge() {
    if (!Active())
        return;
    known_ = FileStamp::Of(path_.toStdString());
    told_ = known_;
}

void FileWatch::Rearm() {
    if (!Active())
        return;
    // A replaced file drops out of the watch; the new one under the same name is added again.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
}

void FileWatch::Look() {
    if (!Active())
        return;
    // Each new content is told once; the same bytes written again are no news.
    const FileStamp now = FileStamp::Of(path_.toStdString());
    if (now == told_)
        return;
    told_ = now;
    if (now != known_)
        emit ChangedOnDisk(now.exists ? FileChange::Changed : FileChange::Vanished);
}

}  // namespace kvqor::app
