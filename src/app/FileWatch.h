// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loaded firmware file, watched on disk: a rebuild after the file was loaded must not go
// unnoticed, or the next chip gets the old code. Editors and build tools often write a new file
// and rename it over the old one; the watch follows the name, not the first file, so it stays
// armed through that.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include "device/FileStamp.h"

class QMimeData;

namespace kvqor::app {

// The one local file a drag carries; empty for anything else.
QString DroppedFile(const QMimeData* mime);

class FileWatch : public QObject {
    Q_OBJECT
public:
    explicit FileWatch(QObject* parent = nullptr);

    // Watches `path` from now on; its content now counts as known.
    void Watch(const QString& path);
    void Clear();
    bool Active() const { return !path_.isEmpty(); }
    const QString& Path() const { return path_; }
    // The file's content as it counts as known (loaded, or acknowledged since).
    const FileStamp& Known() const { return known_; }

    // How the file stands now against what is known of it (as loaded, or as last acknowledged).
    FileChange Check() const;
    // The file as it is now (changed, or gone) counts as known: asked about once, not again.
    void Acknowledge();

signals:
    // The file changed or vanished since it was last known; told once per change.
    void ChangedOnDisk(kvqor::FileChange change);

private:
    void Rearm();
    void Look();

    QFileSystemWatcher watcher_;
    QString path_;
    FileStamp known_;
    FileStamp told_;  // the content last told of
};

}  // namespace kvqor::app
