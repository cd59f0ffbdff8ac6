// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's jobs: File > "Open Job..." sets the window up from a job file (the part, the image
// from the job itself, the Device command, the Production menu's settings) and puts it in
// operator mode; "Save Job..." writes what the window is set to now; "Recent Jobs" lists the jobs
// opened lately; "Leave Operator Mode..." asks for the job's password when it has one. The job,
// its name, note and image hash show in the status bar while it is open. Jobs are read and
// written by production/Job; this only opens, saves and locks.

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/Dialogs.h"
#include "app/OperatorMode.h"
#include "app/RecentFiles.h"
#include "app/line/LineSetup.h"
#include "device/Notice.h"
#include "device/Workspace.h"
#include "link/Result.h"
#include "ops/Operation.h"
#include "production/Job.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;

namespace kvqor::app {

class ProductionMenu;

inline const QString kJobFilter = QStringLiteral("kvqor Jobs|*.kvqor|All Files|*");
inline const QString kSaveJobFilter = QStringLiteral("kvqor Jobs|*.kvqor");
inline const QString kCannotOpenJob = QStringLiteral("Cannot open the job %1: %2");
inline const QString kCannotSaveJob = QStringLiteral("Cannot save the job %1: %2");
inline const QString kWrongPassword =
    QStringLiteral("Wrong password: the window stays in operator mode for the job %1");
inline const QString kJobPasswordPrompt = QStringLiteral("The password of the job %1:");
inline const QString kNoDropInJob =
    QStringLiteral("The job fixes the firmware: leave operator mode to load another file");
inline const QString kPasswordsDiffer = QStringLiteral("The two passwords differ");
inline const QString kLineStillRunning = QStringLiteral(
    "the line window is programming chips or asking its ports: open the job once they have ended");

// The job as both windows show it at all times: its name, its image's hash and the note.
QString JobSummary(const QString& name, const QString& imageSha256, const QString& note);

// What the main window does for the jobs, without the jobs reaching into it.
struct JobWindowHooks {
    // The window's workspace, and the Device command last started.
    std::function<Workspace&()> workspace;
    std::function<Operation()> operation;
    // The file the buffer was loaded from; empty when none.
    std::function<QString()> loadedFile;
    // The workspace was replaced by a job's: the fields and the file watch follow, and what
    // choosing its part says is shown (the adapter the part needs).
    std::function<void(const Notices&)> imageReplaced;
    // Operator mode began or ended: the controls follow.
    std::function<void()> modeChanged;
    // The fuse window's choices a fuse-write job fixes (0 programmed, 1 erased); none: free.
    std::function<void(std::optional<int> fuse1, std::optional<int> fuse2)> fixFuses;
    // The fuse window's choices now, -1 where a group has none.
    std::function<std::pair<int, int>()> fuseChoices;
};

// Save Job's questions: the Device command the job runs, a note, and an optional password.
class SaveJobDialog : public QDialog {
    Q_OBJECT
public:
    // The command box's data for Fuse.
    static constexpr int kFuseWriteData = -1;

    // Offers the Device commands usable on the part (Fuse as fuse-write), `current` chosen.
    SaveJobDialog(const Workspace& workspace, Operation current, QWidget* parent = nullptr);

    // The Device command chosen; none for Fuse, a fuse-write job.
    std::optional<Operation> Chosen() const;
    QString Note() const;
    QString Password() const;
    // Takes the fields: false, with the reason beside them, when the passwords differ.
    bool Take();

    QComboBox* JobCommand = nullptr;
    QLineEdit* JobNote = nullptr;
    QLineEdit* JobPassword = nullptr;
    QLineEdit* JobPasswordAgain = nullptr;
    QLabel* JobProblem = nullptr;
};

class JobActions : public QObject {
    Q_OBJECT
public:
    // Adds the entries to `fileMenu` before its last separator and the job's field to the status
    // bar.
    JobActions(QMainWindow& window, Dialogs& dialogs, ProductionMenu& production, QMenu& fileMenu,
               JobWindowHooks hooks);

    // The password Leave Operator Mode asks for; the desktop's box unless a test answers.
    // Empty: cancelled.
    std::function<std::optional<QString>(const QString& job)> askPassword;

    const OperatorMode& Mode() const { return mode_; }
    // The job open now, while in operator mode.
    const std::optional<production::Job>& OpenedJob() const { return job_; }
    // What the line window runs of the job open now; none outside operator mode.
    std::optional<LineJob> JobForLine() const;

    // Sets the window up from the job file at `path` and enters operator mode; why not, with
    // nothing changed. For the menu and for `kvqor --job FILE`.
    Result<void> OpenJob(const QString& path);

    void OpenJobClick();
    void SaveJobClick();
    void LeaveOperatorModeClick();
    // With the other menus: usable only while no operation runs.
    void SetEnabled(bool idle);

signals:
    // A job was opened or operator mode left: the line window follows.
    void JobChanged();

private:
    // The image, the part, the Device command and the settings the job stands for, written to
    // `path`.
    Result<void> SaveJob(const QString& path, const SaveJobDialog& answers);
    // The firmware file's bytes as the buffer holds them now; why not, when the buffer no longer
    // is what its file gives.
    Result<production::JobImage> ImageOfBuffer() const;
    void OpenRecentJob(const QString& path);
    void FillRecentMenu();
    void ShowJob();

    QMainWindow& window_;
    Dialogs& dialogs_;
    ProductionMenu& production_;
    JobWindowHooks hooks_;
    OperatorMode mode_;
    std::optional<production::Job> job_;
    // The part and image as the job set them up, before any pass wrote a serial number in.
    std::optional<Workspace> jobWorkspace_;
    // The job image the buffer was loaded from, kept after leaving operator mode so that the
    // buffer can be saved in a job again; its checksum tells whether the buffer changed since.
    std::optional<production::JobImage> jobImage_;
    RecentFiles recent_{RecentFiles::kJobsKey};

    QAction* OpenJob1 = nullptr;
    QAction* SaveJob1 = nullptr;
    QMenu* RecentJobs1 = nullptr;
    QAction* LeaveOperatorMode1 = nullptr;
    QLabel* JobPanel = nullptr;
};

}  // namespace kvqor::app
