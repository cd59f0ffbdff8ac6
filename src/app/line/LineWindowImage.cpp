// SPDX-License-Identifier: GPL-3.0-or-later
// What the line programs: the part, the operation and the image, from the header's choices,
// a file dropped on the window, or the main window's job.
#include "app/line/LineWindow.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "app/Dialogs.h"
#include "app/FileWatch.h"
#include "app/JobActions.h"
#include "app/OperatorMode.h"
#include "app/QORForm.h"
#include "production/Sha256.h"

namespace kvqor::app {

bool LineWindow::UseSetup(const LineSetup& setup) {
    bool whole = true;
    const int part = LinePart->findText(setup.part);
    if (!setup.part.isEmpty() && part < 0) {
        dialogs_.Message(MessageKind::Error,
                         QStringLiteral("%1 is not a part the programmer knows").arg(setup.part));
        whole = false;
    } else if (part >= 0) {
        LinePart->setCurrentIndex(part);
        workspace_.SelectDeviceChange(part);
    }
    LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(setup.operation)));
    if (!setup.file.isEmpty() && setup.file != filePath_)
        whole = LoadFile(setup.file) && whole;
    SaveLine();
    ShowHeader();
    return whole;
}

LineSetup LineWindow::Setup() const {
    LineSetup setup;
    setup.part = LinePart->currentIndex() >= 0 ? LinePart->currentText() : QString();
    setup.operation = static_cast<Operation>(LineOperation->currentData().toInt());
    setup.file = filePath_;
    return setup;
}

void LineWindow::PartChanged(int index) {
    // The part's own notices (the adapter, a buffer over its end) are the main window's to show;
    // here the header and the tiles' runs follow the choice.
    workspace_.SelectDeviceChange(index);
    SaveLine();
    ShowHeader();
}

void LineWindow::OperationChanged(int) {
    SaveLine();
    ShowHeader();
}

void LineWindow::FileOpenClick() {
    const QString chosen = dialogs_.OpenFileName(kOpenFilter, recent_.LastFolder());
    if (chosen.isEmpty())
        return;
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    LoadFile(chosen);
}

bool LineWindow::LoadFile(const QString& path) {
    const QString whole = QFileInfo(path).absoluteFilePath();
    const std::string bare = BareFileName(whole.toStdString());
    // Loaded into a copy: a file that cannot be read whole leaves the line's image as it was.
    Workspace loaded = workspace_;
    const LoadReport report = loaded.OpenImageFile(whole.toStdString(), bare);
    if (report.outcome != LoadOutcome::Loaded || report.shortRecords > 0) {
        const QString why = !report.notices.empty()   ? ToQString(report.notices.front().text)
                            : report.shortRecords > 0 ? ToQString(ShortRecordsText(report.shortRecords))
                                                      : ToQString(report.failure.message);
        dialogs_.Message(MessageKind::Error, why);
        if (report.outcome == LoadOutcome::OpenFailed)
            recent_.Remove(whole);
        return false;
    }
    for (const Notice& notice : report.notices)
        statusBar()->showMessage(ToQString(notice.text));
    workspace_ = std::move(loaded);
    filePath_ = whole;
    imageName_ = QFileInfo(whole).fileName();
    const auto digest = production::Sha256OfFile(whole.toStdString());
    fileSha256_ = digest ? ToQString(*digest) : QString();
    watch_->Watch(whole);
    recent_.Add(whole);
    SaveLine();
    ShowHeader();
    return true;
}

void LineWindow::FillRecentMenu() {
    app::FillRecentMenu(*recentMenu_, recent_.Files(), this, [this](const QString& path) { LoadFile(path); });
}

void LineWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void LineWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    if (Locks(JobLock::FileActions)) {
        statusBar()->showMessage(kNoDropInJob);
        return;
    }
    LoadFile(path);
}

bool LineWindow::Locks(JobLock what) const {
    return mode_ != nullptr && mode_->Locks(what);
}

void LineWindow::FollowJobs(JobActions& jobs) {
    mode_ = &jobs.Mode();
    connect(&jobs, &JobActions::JobChanged, this, [this, &jobs] { UseJob(jobs.JobForLine()); });
    // The main window's children go in turn: the jobs may go before the line window.
    connect(&jobs, &QObject::destroyed, this, [this] { mode_ = nullptr; });
    UseJob(jobs.JobForLine());
}

void LineWindow::UseJob(const std::optional<LineJob>& job) {
    job_ = job;
    if (job) {
        // The image is the job's own: the file it came from is not read again, nor watched.
        workspace_ = job->workspace;
        filePath_.clear();
        watch_->Clear();
        imageName_ = job->imageName;
        fileSha256_ = job->imageSha256;
        LinePart->setCurrentIndex(LinePart->findText(ToQString(workspace_.CurName())));
        if (job->operation)
            LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(*job->operation)));
        productionError_.clear();  // the job brought production settings of its own
        if (!job->ports.isEmpty()) {
            // The job's ports replace the line's, named by the job's labels; a port it gives no
            // label keeps its slot's name when the line had it.
            const LineMemory before = Memory();
            while (TileCount() > 0)
                RemovePort(TileCount() - 1);
            for (qsizetype i = 0; i < job->ports.size(); ++i) {
                const QString& port = job->ports[i];
                const QString label = job->labels.value(i);
                AddPort(port, label.isEmpty() ? before.labels.value(before.ports.indexOf(port)) : label);
            }
        }
        const QString summary = JobSummary(job->name, job->imageSha256, job->note);
        LineJobPanel->setText(summary);
        LineJobPanel->setToolTip(summary);
    }
    LineJobPanel->setVisible(job.has_value());
    ApplyControls();
    ShowHeader();
}

}  // namespace kvqor::app
