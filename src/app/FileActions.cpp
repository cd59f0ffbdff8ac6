// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileActions.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "app/FileWatch.h"

namespace kvqor::app {

bool MayReplace(Dialogs& dialogs, const QString& path) {
    return !QFileInfo::exists(path) || dialogs.Ask({kOverwriteNamed.arg(QFileInfo(path).absoluteFilePath()),
                                                    false, Question::Answer::No}) == Question::Answer::Yes;
}

FileActions::FileActions(Dialogs& dialogs, Window window, QMenu& recentMenu, QLineEdit& fileName,
                         StatusNews& status, QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      window_(std::move(window)),
      recentMenu_(recentMenu),
      fileName_(fileName),
      status_(status),
      watch_(new FileWatch(this)) {
    connect(watch_, &FileWatch::ChangedOnDisk, this, &FileActions::ShowFileChange);
    FillRecentMenu();
}

void FileActions::Open() {
    const QString chosen = dialogs_.OpenFileName(kOpenFilter, DialogFolder());
    if (chosen.isEmpty())
        return;
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    LoadFile(chosen);
}

void FileActions::LoadFile(const QString& chosen) {
    const std::string bare = BareFileName(chosen.toStdString());
    fileName_.setText(QString::fromStdString(bare));
    ShowLoad(chosen, window_.workspace().OpenImageFile(chosen.toStdString(), bare));
}

void FileActions::ShowLoad(const QString& chosen, const LoadReport& report) {
    window_.workspaceChanged();
    window_.fileLoaded(chosen);
    const QString path = QFileInfo(chosen).absoluteFilePath();
    // The buffer comes from this file only when it was read; a failed open watches nothing, so
    // no question later names a file the buffer never held.
    if (report.outcome == LoadOutcome::Loaded || report.outcome == LoadOutcome::Stopped) {
        watch_->Watch(path);
        recent_.Add(path);
        FillRecentMenu();
    } else {
        watch_->Clear();
    }
    ShowFilePath(path);
    window_.showFields();
    window_.showNotices(report.notices);
    // What the status line says about the file: wrong checksums, data for other memories. What it
    // said about the file before is over, good news or not.
    status_.End(StatusMoment::File);
    QStringList status;
    if (report.shortRecords > 0)
        status << QString::fromStdString(ShortRecordsText(report.shortRecords));
    if (report.badChecksums > 0)
        status << QString::fromStdString(BadChecksumText(report.badChecksums));
    if (report.noEndRecord)
        status << QString::fromStdString(std::string(kNoEndRecord));
    if (!report.leftOut.empty())
        status << QString::fromStdString(report.leftOut);
    if (!status.isEmpty())
        status_.Say(StatusMoment::File, status.join(QStringLiteral("; ")));
}

void FileActions::BufferNotFromFile() {
    ShowFilePath({});
    watch_->Clear();
    status_.End(StatusMoment::File);
}

QString FileActions::LoadedPath() const {
    return watch_->Active() ? watch_->Path() : QString();
}

const FileStamp& FileActions::LoadedStamp() const {
    return watch_->Known();
}

void FileActions::ShowFilePath(const QString& path) {
    // The field is narrow; the whole path shows on hovering it.
    fileName_.setToolTip(path);
    fileName_.setStatusTip(path);
}

QString FileActions::DialogFolder() const {
    return watch_->Active() ? QFileInfo(watch_->Path()).absolutePath() : recent_.LastFolder();
}

void FileActions::FillRecentMenu() {
    app::FillRecentMenu(recentMenu_, recent_.Files(), this, [this](const QString& path) {
        OpenRecentFile(path);
        window_.entryDone();
    });
}

void FileActions::OpenRecentFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        recent_.Remove(path);
        FillRecentMenu();
        dialogs_.Message(MessageKind::Error, kRecentGone.arg(path));
    } else {
        LoadFile(path);
    }
}

void FileActions::ShowFileChange(FileChange change) {
    const QString name = QFileInfo(watch_->Path()).fileName();
    if (change == FileChange::Changed)
        status_.Say(StatusMoment::File, kChangedOnDisk.arg(name));
    if (change == FileChange::Vanished)
        status_.Say(StatusMoment::File, kGoneFromDisk.arg(name));
}

bool FileActions::CheckLoadedFile() {
    const FileChange change = watch_->Check();
    if (change == FileChange::Same)
        return true;
    const QString path = watch_->Path();
    const QString name = QFileInfo(path).fileName();
    if (change == FileChange::Vanished) {
        // Said once; the pass and the next ones use the buffer as it was loaded.
        dialogs_.Message(MessageKind::Plain, kGoneFromDisk.arg(name));
        watch_->Acknowledge();
        return true;
    }
    switch (dialogs_.Ask({kLoadAgainQuestion.arg(name), true, Question::Answer::Yes})) {
        case Question::Answer::Yes:
            break;
        case Question::Answer::No:
            // This content is not asked about again; a further change is.
            watch_->Acknowledge();
            return true;
        case Question::Answer::Cancel:
            // No pass, nothing sent; the next Run asks again.
            return false;
    }
    // Loaded into a copy first: a file caught half written, or broken, must neither replace the
    // buffer with part of itself nor let the pass program what was there before as if it were the
    // new file. The buffer stays, the next Run asks again.
    const std::string bare = BareFileName(path.toStdString());
    Workspace reloaded = window_.workspace();
    const LoadReport report = reloaded.OpenImageFile(path.toStdString(), bare);
    if (report.outcome != LoadOutcome::Loaded || report.shortRecords > 0) {
        window_.showNotices(report.notices);
        if (report.notices.empty())  // a record cut short: a box too, as the answer asked for a load
            dialogs_.Message(MessageKind::Error,
                             QString::fromStdString(ShortRecordsText(report.shortRecords)));
        status_.Say(StatusMoment::File, kNotLoadedAgain.arg(name));
        return false;
    }
    window_.workspace() = std::move(reloaded);
    fileName_.setText(QString::fromStdString(bare));
    ShowLoad(path, report);
    return true;
}

void FileActions::Save() {
    int filter = 0;
    QString chosen = dialogs_.SaveFileName(kSaveFilter, DialogFolder(), filter);
    if (chosen.isEmpty())
        return;
    // The format goes by the name: a name without extension takes the chosen filter's.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + FilterExtension(kSaveFilter, filter);
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    if (MayReplace(dialogs_, chosen)) {
        if (const auto saved = window_.workspace().SaveImageFile(chosen.toStdString()); !saved)
            window_.showNotices({{Notice::Kind::Error, saved.Failure().message}});
        // Saved over the loaded file: what is on disk now came from the buffer.
        if (QFileInfo(chosen).absoluteFilePath() == watch_->Path())
            watch_->Acknowledge();
    }
}

}  // namespace kvqor::app
