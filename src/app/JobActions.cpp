// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JobActions.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>
#include <utility>

#include "app/FileActions.h"
#include "app/ProductionMenu.h"
#include "app/ProgramInfo.h"
#include "app/QORForm.h"
#include "app/line/LineWindow.h"
#include "device/Catalogue.h"
#include "device/SafeWrite.h"
#include "production/JobSetup.h"
#include "production/ProductionLine.h"
#include "production/ProductionSettings.h"
#include "production/Sha256.h"

namespace kvqor::app {

namespace {

using production::Job;

// How much of the image's SHA-256 the status bar shows: enough to tell two builds apart at a glance.
constexpr int kShownHashDigits = 12;
// The job's field in the status bar stays narrow: the window keeps its size, the note its tooltip.
constexpr int kJobPanelChars = 60;

// Every fault in a job's content carries the same JobFault::Damaged code and "it is damaged: "
// before the reason.
Error Damaged(const std::string& why) {
    return {"it is damaged: " + why, make_error_code(production::JobFault::Damaged)};
}

// The window's settings a job holds.
struct JobSettings {
    // The production settings the window takes through ProductionMenu::TakeSettings.
    production::ProductionSettings production;
    // fuse-write's choices, as the fuse window's radio index: 0 programmed, 1 erased.
    std::optional<int> fuse1;
    std::optional<int> fuse2;
};

// The settings as kvqor-cli's options name them. What the window has no setting for is refused
// rather than left out: what runs is exactly the job.
Result<JobSettings> SettingsOfJob(const Job& job) {
    // The options are read in order, so a repeated option keeps its last value. For example,
    // "--fuse1 enable" gives fuse1 = 0 and "--fuse2 disable" gives fuse2 = 1. --serial-over-code
    // sets true whatever its value.
    JobSettings all;
    production::ProductionSettings& settings = all.production;
    for (const auto& [name, value] : job.options) {
        if (name == "--fuse1" || name == "--fuse2") {
            if (value != "enable" && value != "disable")
                return Damaged(name + " is not enable or disable");
            (name == "--fuse1" ? all.fuse1 : all.fuse2) = value == "enable" ? 0 : 1;
        } else if (name == "--serial") {
            settings.serial = value;
        } else if (name == "--serial-state") {
            settings.serialState = value;
        } else if (name == "--serial-over-code") {
            settings.serialOverCode = true;
        } else if (name == "--db") {
            settings.database = value;
        } else if (name == "--central") {
            settings.central = value;
        } else if (name == "--station") {
            settings.station = value;
        } else if (name == "--operator") {
            settings.operatorName = value;
        } else if (name == "--central-wait") {
            // How long kvqor-cli waits for the server when it ends; the window keeps sending.
        } else {
            // The error carries no code and names the option the window lacks, so the user knows
            // the job needs the command line.
            return Error{"the window cannot run a job with " + name + "; kvqor-cli --job runs it", {}};
        }
    }
    return all;
}

// The settings as kvqor-cli's options, so that either program runs the job. The names of the
// station and the operator are saved only when chosen: a job made on one PC runs on another.
std::vector<std::pair<std::string, std::string>> OptionsOf(const production::ProductionSettings& s,
                                                           bool takesSerial) {
    // The serial options are written only when the command takes an image and a serial is set;
    // --serial-state and --serial-over-code only with --serial. The server, station and operator
    // options are written only with --db.
    std::vector<std::pair<std::string, std::string>> options;
    if (takesSerial && !s.serial.empty()) {
        options.emplace_back("--serial", s.serial);
        if (!s.serialState.empty())
            options.emplace_back("--serial-state", s.serialState);
        if (s.serialOverCode)
            options.emplace_back("--serial-over-code", std::string());
    }
    if (!s.database.empty()) {
        options.emplace_back("--db", s.database);
        if (!s.central.empty())
            options.emplace_back("--central", s.central);
        // A station that equals this host's name, or an operator that equals the login name, is
        // left out. A job saved with the defaults therefore names no PC or user.
        if (!s.station.empty() && s.station != production::HostName())
            options.emplace_back("--station", s.station);
        if (!s.operatorName.empty() && s.operatorName != production::LoginName())
            options.emplace_back("--operator", s.operatorName);
    }
    return options;
}

// The serial-number field checked against the job's part and image: in operator mode no one is
// asked whether it may lie over the firmware, the job's maker decided. The numbers are only read
// here: the passes take them.
Result<void> CheckSerial(const production::ProductionSettings& settings, const Workspace& ws) {
    // With no serial number set there is nothing to check.
    if (settings.serial.empty())
        return {};
    // The failure keeps SetUpSerial's code and puts the serial text in front, for example "its
    // serial number X: ...".
    if (const auto numbers = production::SetUpSerial(settings, production::TargetOf(ws)); !numbers)
        return Error{"its serial number " + settings.serial + ": " + numbers.Failure().message,
                     numbers.Failure().code};
    return {};
}

}  // namespace

// For example, name "a.kvqor", a hash beginning "0123456789abcdef" and the note "Rev B" give "Job
// a.kvqor  SHA-256 0123456789ab  Rev B". No hash and an empty note give just "Job a.kvqor".
QString JobSummary(const QString& name, const QString& imageSha256, const QString& note) {
    QString text = QStringLiteral("Job %1").arg(name);
    if (!imageSha256.isEmpty())
        text += QStringLiteral("  SHA-256 %1").arg(imageSha256.left(kShownHashDigits));
    // One line: a note of several keeps the status bar and the line's header their height.
    if (const QString line = note.simplified(); !line.isEmpty())
        text += QStringLiteral("  %1").arg(line);
    return text;
}

// --- Save Job's questions

SaveJobDialog::SaveJobDialog(const Workspace& workspace, Operation current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SaveJobDialog"));
    setWindowTitle(QStringLiteral("Save Job"));
    JobCommand = new QComboBox(this);
    JobCommand->setObjectName(QStringLiteral("JobCommand"));
    // Only the Device commands the part enables are offered, each with its Operation as item data.
    // The window's current operation is preselected when it is among them.
    for (const OperationInfo& info : kOperations) {
        if (!workspace.IsEnabled(info.entry))
            continue;
        JobCommand->addItem(ToQString(kDeviceEntries[static_cast<std::size_t>(info.entry)].caption),
                            static_cast<int>(info.op));
        if (info.op == current)
            JobCommand->setCurrentIndex(JobCommand->count() - 1);
    }
    // Fuse write comes last, marked by kFuseWriteData, which Chosen turns into no Operation. The
    // marker has to differ from every Operation value.
    if (workspace.IsEnabled(DeviceEntry::Fuse))
        JobCommand->addItem(ToQString(kDeviceEntries[static_cast<std::size_t>(DeviceEntry::Fuse)].caption),
                            kFuseWriteData);
    JobNote = new QLineEdit(this);
    JobNote->setObjectName(QStringLiteral("JobNote"));
    JobPassword = new QLineEdit(this);
    JobPassword->setObjectName(QStringLiteral("JobPassword"));
    JobPassword->setEchoMode(QLineEdit::Password);
    JobPasswordAgain = new QLineEdit(this);
    JobPasswordAgain->setObjectName(QStringLiteral("JobPasswordAgain"));
    JobPasswordAgain->setEchoMode(QLineEdit::Password);
    JobProblem = new QLabel(this);
    JobProblem->setObjectName(QStringLiteral("JobProblem"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Device command"), JobCommand);
    form->addRow(QStringLiteral("Note for the operator"), JobNote);
    form->addRow(QStringLiteral("Password (may be empty)"), JobPassword);
    form->addRow(QStringLiteral("Password again"), JobPasswordAgain);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(JobProblem);
    layout->addWidget(OkCancelButtons(*this, [this] { return Take(); }));
}

std::optional<Operation> SaveJobDialog::Chosen() const {
    // The item data is the Operation as an int, or the fuse-write marker.
    const int chosen = JobCommand->currentData().toInt();
    return chosen == kFuseWriteData ? std::nullopt : std::optional<Operation>(static_cast<Operation>(chosen));
}

QString SaveJobDialog::Note() const {
    // Trimmed, so a note of blanks saves as empty.
    return JobNote->text().trimmed();
}

QString SaveJobDialog::Password() const {
    return JobPassword->text();
}

// Two empty fields are equal, so a job may be saved without a password. A mismatch shows
// kPasswordsDiffer and keeps the dialog open.
bool SaveJobDialog::Take() {
    if (JobPassword->text() != JobPasswordAgain->text()) {
        JobProblem->setText(kPasswordsDiffer);
        return false;
    }
    JobProblem->clear();
    // False only when the list has no item, that is when the part enables no command.
    return JobCommand->currentIndex() >= 0;
}

// --- the File menu's jobs

JobActions::JobActions(QMainWindow& window, Dialogs& dialogs, ProductionMenu& production, QMenu& fileMenu,
                       JobWindowHooks hooks)
    : QObject(&window),
      window_(window),
      dialogs_(dialogs),
      production_(production),
      hooks_(std::move(hooks)) {
    // The prompt can be replaced through this member. The default returns nullopt on Cancel, and
    // an empty text on OK with an empty field.
    askPassword = [this](const QString& job) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(&window_, QStringLiteral("Leave Operator Mode"),
                                                   kJobPasswordPrompt.arg(job), QLineEdit::Password, {}, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };

    // Before the separator that sets Exit apart.
    const QList<QAction*> entries = fileMenu.actions();
    QAction* before = nullptr;
    // The last separator in the menu. When there is none, `before` stays null and insertAction and
    // insertMenu append at the end.
    for (QAction* a : entries) {
        if (a->isSeparator())
            before = a;
    }
    auto add = [&](const char* name, const QString& caption, const QString& hint,
                   void (JobActions::*handler)()) {
        auto* a = new QAction(caption, &window_);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(hint);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, handler);
        fileMenu.insertAction(before, a);
        return a;
    };
    // Everything is inserted before the same action, so the menu reads: new separator, Open Job,
    // Save Job, Recent Jobs, Leave Operator Mode, then the old separator and what follows it.
    fileMenu.insertSeparator(before);
    OpenJob1 = add("OpenJob1", QStringLiteral("Open Job..."),
                   QStringLiteral("Open a job and run it in operator mode"), &JobActions::OpenJobClick);
    SaveJob1 = add("SaveJob1", QStringLiteral("Save Job..."),
                   QStringLiteral("Save the part, firmware, Device command and production settings as a job"),
                   &JobActions::SaveJobClick);
    RecentJobs1 = new QMenu(QStringLiteral("Recent Jobs"), &window_);
    RecentJobs1->setObjectName(QStringLiteral("RecentJobs1"));
    RecentJobs1->menuAction()->setStatusTip(QStringLiteral("Open A Recently Opened Job"));
    RecentJobs1->setToolTipsVisible(true);
    fileMenu.insertMenu(before, RecentJobs1);
    LeaveOperatorMode1 = add("LeaveOperatorMode1", QStringLiteral("Leave Operator Mode..."),
                             QStringLiteral("Unlock the settings the job fixes (asks for its password)"),
                             &JobActions::LeaveOperatorModeClick);
    FillRecentMenu();

    JobPanel = new QLabel(&window_);
    JobPanel->setObjectName(QStringLiteral("JobPanel"));
    JobPanel->setTextFormat(Qt::PlainText);
    window_.statusBar()->addPermanentWidget(JobPanel);
    // No job is open yet, so this hides the panel.
    ShowJob();
}

void JobActions::SetEnabled(bool idle) {
    // Opening and saving jobs need an idle window and a mode that does not lock job files. Recent
    // Jobs also needs an entry; Leave needs an active mode.
    const bool free = !mode_.Locks(JobLock::JobFiles);
    OpenJob1->setEnabled(idle && free);
    SaveJob1->setEnabled(idle && free);
    RecentJobs1->menuAction()->setEnabled(idle && free && !recent_.Files().isEmpty());
    LeaveOperatorMode1->setEnabled(idle && mode_.Active());
}

Result<void> JobActions::OpenJob(const QString& path) {
    // The line's tiles take the job's ports: not under chips being programmed, nor while Add all
    // is still to add what it finds.
    if (const auto* line = window_.findChild<LineWindow*>(); line != nullptr && line->Busy())
        return Error{kLineStillRunning.toStdString(), {}};
    const std::string file = path.toStdString();
    // The read is capped at kMaxJobFileBytes. The bytes are kept, since the job's hash below is
    // taken over them.
    const Result<std::string> text = production::ReadFileBytes(file, production::kMaxJobFileBytes);
    if (!text)
        return text.Failure();
    Result<Job> parsed = production::ParseJob(*text);
    if (!parsed)
        return parsed.Failure();
    const Job& job = *parsed;
    const std::optional<Operation> op = OperationNamed(job.command);
    const bool fuseWrite = job.command == "fuse-write";
    if (!op && !fuseWrite) {
        return Error{"the window runs jobs of the Device commands and fuse-write; kvqor-cli --job runs its " +
                         job.command,
                     {}};
    }
    // fuse-write has no Operation and uses the Fuse entry.
    const DeviceEntry entry = op ? InfoOf(*op).entry : DeviceEntry::Fuse;
    const std::optional<std::size_t> part = FindDevice(job.part);
    if (!part)
        return Damaged("it names the unknown part " + job.part);
    // fuse-write has no op, so the left side is false and the job must carry no image. A Device
    // command must carry an image exactly when it uses one.
    if ((op && InfoOf(*op).UsesImage()) != job.image.has_value())
        return Damaged(job.command + (job.image ? " takes no firmware image" : " needs a firmware image"));

    // Set up aside: a job that cannot be run changes nothing in the window.
    Workspace ws;
    // The notices of the part change are kept and handed to imageReplaced only once the job has
    // been taken.
    const Notices notices = ws.SelectDeviceChange(static_cast<int>(*part));
    std::vector<std::string> warnings;
    if (job.image) {
        Result<std::vector<std::string>> loaded =
            production::LoadJobImage(ws, *job.image, production::JobImageFormat(*job.image));
        if (!loaded)
            return loaded.Failure();
        warnings = std::move(*loaded);
    }
    // The part is checked only after the image is loaded into the workspace aside.
    if (Result<void> matches = production::CheckJobPart(job, ws); !matches)
        return matches.Failure();
    if (!ws.IsEnabled(entry))
        return Error{job.part + " cannot run " + job.command, {}};
    Result<JobSettings> settings = SettingsOfJob(job);
    if (!settings)
        return settings.Failure();
    // fuse-write requires --fuse2, and a job with --fuse2 must be fuse-write.
    if (fuseWrite != settings->fuse2.has_value())
        return Damaged(fuseWrite ? "fuse-write needs --fuse2"
                                 : "--fuse1 and --fuse2 are for fuse-write only");
    if (fuseWrite) {
        // The part decides whether --fuse1 is allowed or required. The check is told whether the
        // job gives one.
        if (Result<void> fuses = production::CheckFuseChoices(ws, settings->fuse1.has_value()); !fuses)
            return fuses.Failure();
    }
    if (Result<void> serial = CheckSerial(settings->production, ws); !serial)
        return serial.Failure();

    // The job's workspace as opened, kept apart for JobForLine, since the window's own workspace
    // may change afterwards.
    jobWorkspace_ = ws;
    // The window gets the new workspace, and the old one is held to put back if the settings are
    // refused.
    Workspace previous = std::exchange(hooks_.workspace(), std::move(ws));
    production_.ImageLoaded(job.image ? job.image->name : std::string(),
                            job.image ? job.image->sha256 : std::string());
    if (!production_.TakeSettings(settings->production)) {
        hooks_.workspace() = std::move(previous);
        jobWorkspace_.reset();
        return Error{"its production settings cannot be used (see above)", {}};
    }
    // The hash is taken over the file's bytes as they were read and parsed.
    production_.SetJob(file, production::Sha256Hex(*text));

    // From here on nothing fails: the job, its image and the mode are set, and the window is told.
    job_ = job;
    jobImage_ = job.image;
    mode_.Enter(BareFileName(file), entry);
    hooks_.fixFuses(settings->fuse1, settings->fuse2);
    recent_.Add(path);
    FillRecentMenu();
    hooks_.imageReplaced(notices);
    hooks_.modeChanged();
    ShowJob();
    emit JobChanged();
    if (!warnings.empty())
        window_.statusBar()->showMessage(ToQString(warnings.front()));
    return {};
}

void JobActions::OpenJobClick() {
    const QString chosen = dialogs_.OpenFileName(kJobFilter, recent_.LastFolder());
    if (chosen.isEmpty())
        return;
    // The folder is remembered even when the job then fails to open.
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    if (const Result<void> opened = OpenJob(chosen); !opened)
        dialogs_.Message(MessageKind::Error, kCannotOpenJob.arg(chosen, ToQString(opened.Failure().message)));
}

void JobActions::OpenRecentJob(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        // A vanished file leaves the list and the menu before the message shows.
        recent_.Remove(path);
        FillRecentMenu();
        dialogs_.Message(MessageKind::Error, kRecentGone.arg(path));
        return;
    }
    if (const Result<void> opened = OpenJob(path); !opened)
        dialogs_.Message(MessageKind::Error, kCannotOpenJob.arg(path, ToQString(opened.Failure().message)));
}

void JobActions::FillRecentMenu() {
    const QStringList files = recent_.Files();
    app::FillRecentMenu(*RecentJobs1, files, this, [this](const QString& path) { OpenRecentJob(path); });
    // This repeats SetEnabled's rule for the menu, which is rebuilt here with the list.
    RecentJobs1->menuAction()->setEnabled(!files.isEmpty() && !mode_.Locks(JobLock::JobFiles));
}

void JobActions::SaveJobClick() {
    const Workspace& ws = hooks_.workspace();
    // A job records a part, so it cannot be saved without one.
    if (ws.CurName().empty()) {
        dialogs_.Message(MessageKind::Error,
                         QStringLiteral("Choose the part first: a job is saved for a part"));
        return;
    }
    SaveJobDialog answers(ws, hooks_.operation(), &window_);
    dialogs_.ShowModal(answers);
    if (answers.result() != QDialog::Accepted)
        return;
    int filter = 0;
    QString chosen = dialogs_.SaveFileName(kSaveJobFilter, recent_.LastFolder(), filter);
    if (chosen.isEmpty())
        return;
    // A name without a suffix gets ".kvqor", for example "line3" becomes "line3.kvqor";
    // "line3.txt" stays as given.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".kvqor");
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    if (!MayReplace(dialogs_, chosen))
        return;
    if (const Result<void> saved = SaveJob(chosen, answers); !saved) {
        dialogs_.Message(MessageKind::Error, kCannotSaveJob.arg(chosen, ToQString(saved.Failure().message)));
        return;
    }
    // The file joins Recent Jobs only once it is written.
    recent_.Add(chosen);
    FillRecentMenu();
    window_.statusBar()->showMessage(QStringLiteral("Saved the job %1").arg(chosen));
}

Result<void> JobActions::SaveJob(const QString& path, const SaveJobDialog& answers) {
    const Workspace& ws = hooks_.workspace();
    const std::optional<Operation> op = answers.Chosen();
    const bool usesImage = op && InfoOf(*op).UsesImage();
    Job job;
    // No Operation means fuse-write, the name OpenJob accepts for it.
    job.command = op ? std::string(InfoOf(*op).name) : std::string("fuse-write");
    job.part = ws.CurName();
    // Only Auto saves the lock level.
    if (op == Operation::Auto)
        job.lockLevel = ws.LockBits();
    if (usesImage) {
        Result<production::JobImage> image = ImageOfBuffer();
        if (!image)
            return image.Failure();
        job.image = std::move(*image);
    }
    if (!op) {
        // What the fuse window is set to: the engineer picks the bits there first.
        const auto [fuse1, fuse2] = hooks_.fuseChoices();
        // The part takes Fuse1 when CheckFuseChoices accepts a fuse1. A fuse window index below 0
        // means the bit is not chosen.
        const bool takesFuse1 = static_cast<bool>(production::CheckFuseChoices(ws, true));
        if (fuse2 < 0 || (takesFuse1 && fuse1 < 0))
            return Error{"choose the fuse bits in Device > Fuse first: the job writes what they are set to",
                         {}};
        // For example, fuse1 = 0 and fuse2 = 1 write "--fuse1 enable" and "--fuse2 disable", the
        // reverse of SettingsOfJob's mapping.
        const auto value = [](int index) { return std::string(index == 0 ? "enable" : "disable"); };
        if (takesFuse1)
            job.options.emplace_back("--fuse1", value(fuse1));
        job.options.emplace_back("--fuse2", value(fuse2));
    }
    // The production options follow the fuse options. Serial options go in only for commands that
    // use an image.
    for (auto& option : OptionsOf(production_.Settings(), usesImage))
        job.options.push_back(std::move(option));
    job.note = answers.Note().toStdString();
    production::StampJob(job, ProgramVersion().toStdString());
    // An empty password leaves the job without one, so Leave Operator Mode will not ask.
    if (!answers.Password().isEmpty()) {
        if (Result<void> set = job.SetPassword(answers.Password().toStdString()); !set)
            return set.Failure();
    }
    return WriteFileSafely(path.toStdString(), production::JobText(job));
}

Result<production::JobImage> JobActions::ImageOfBuffer() const {
    const Workspace& ws = hooks_.workspace();
    const QString path = hooks_.loadedFile();
    // Still the image of the job it came from: kept as the job had it.
    if (path.isEmpty() && jobImage_ && ws.SelectFileName == jobImage_->name &&
        ws.Buffer_Sum() == jobImage_->checksum)
        return *jobImage_;
    if (path.isEmpty())
        return Error{"the buffer comes from no firmware file: open the firmware file first", {}};
    // Capped at kMaxFileBytes, the same limit as for any firmware file.
    Result<std::string> bytes = production::ReadFileBytes(path.toStdString(), kMaxFileBytes);
    if (!bytes)
        return Error{"cannot read " + path.toStdString() + ": " + bytes.Failure().message,
                     bytes.Failure().code};
    production::JobImage image = production::MakeJobImage(path.toStdString(), std::move(*bytes), {});
    // Loaded as opening the job will load it: the file must still give the buffer as it is now,
    // or the job would hold another firmware than the one the engineer looked at.
    Workspace check = ws;
    Result<std::vector<std::string>> loaded = production::LoadJobImage(check, image, std::nullopt);
    if (!loaded)
        return loaded.Failure();
    // Both the bytes and the buffer's end have to match. The same bytes with a different end count
    // as a different image.
    if (!(check.Buffer.HexBuffer == ws.Buffer.HexBuffer) || check.Buffer_End() != ws.Buffer_End()) {
        return Error{image.name + " is no longer what the buffer holds: load it again before saving the job",
                     {}};
    }
    // The workspace's checksum, which the reuse check above compares against when this job is
    // opened later.
    image.checksum = ws.Buffer_Sum();
    return image;
}

void JobActions::LeaveOperatorModeClick() {
    if (!mode_.Active())
        return;
    const QString name = ToQString(mode_.JobName());
    // Only a job with a password asks. Cancel, or no prompt set, leaves the mode as it is.
    if (job_ && job_->password) {
        const std::optional<QString> given = askPassword ? askPassword(name) : std::nullopt;
        if (!given)
            return;
        if (!job_->CheckPassword(given->toStdString())) {
            dialogs_.Message(MessageKind::Error, kWrongPassword.arg(name));
            return;
        }
    }
    // job_ is dropped, so JobForLine returns nothing. jobImage_ stays for ImageOfBuffer.
    mode_.Leave();
    job_.reset();
    // The fuse window's choices are no longer fixed by the job.
    hooks_.fixFuses(std::nullopt, std::nullopt);
    // An empty path and hash clear the job the production passes record.
    production_.SetJob({}, {});
    hooks_.modeChanged();
    ShowJob();
    emit JobChanged();
}

std::optional<LineJob> JobActions::JobForLine() const {
    // There is nothing without a job taken in full. jobWorkspace_ alone can outlive job_ after
    // Leave Operator Mode.
    if (!job_ || !jobWorkspace_)
        return std::nullopt;
    LineJob line;
    line.name = ToQString(mode_.JobName());
    line.note = ToQString(job_->note);
    if (job_->image) {
        line.imageName = ToQString(job_->image->name);
        line.imageSha256 = ToQString(job_->image->sha256);
    }
    // This gives no operation for a fuse-write job.
    line.operation = OperationNamed(job_->command);
    line.workspace = *jobWorkspace_;
    for (const std::string& port : job_->ports)
        line.ports << ToQString(port);
    for (const std::string& label : job_->labels)
        line.labels << ToQString(label);
    return line;
}

void JobActions::ShowJob() {
    if (!job_) {
        JobPanel->clear();
        JobPanel->setToolTip(QString());
        JobPanel->setVisible(false);
        return;
    }
    const QString text =
        JobSummary(ToQString(mode_.JobName()), job_->image ? ToQString(job_->image->sha256) : QString(),
                   ToQString(job_->note));
    const QFontMetrics metrics(JobPanel->font());
    // Elided to the width of 60 average characters, for example 420 pixels at 7 pixels each. The
    // tooltip keeps the full text.
    JobPanel->setText(metrics.elidedText(text, Qt::ElideRight, metrics.averageCharWidth() * kJobPanelChars));
    JobPanel->setToolTip(text);
    JobPanel->setVisible(true);
}

}  // namespace kvqor::app
