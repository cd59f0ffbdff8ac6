// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QORForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUrl>

#include "app/AboutBox.h"
#include "app/AdapterForm.h"
#include "app/DesktopPorts.h"
#include "app/EditForm.h"
#include "app/FileWatch.h"
#include "app/FuseForm.h"
#include "app/PassDisplay.h"
#include "app/ProductionMenu.h"
#include "app/ProgramInfo.h"
#include "device/Catalogue.h"
#include "link/PortName.h"
#include "ops/Operation.h"

namespace kvqor::app {

TQORForm::TQORForm(Dialogs& dialogs, WindowHost* host, PortOpener* ports, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      ownHost_(host ? nullptr : std::make_unique<WindowHost>(dialogs)),
      ownPorts_(ports ? nullptr : MakeDesktopPorts()),
      host_(host ? *host : *ownHost_),
      ports_(ports ? *ports : *ownPorts_),
      helpFile_(FindHelpFile(QCoreApplication::applicationDirPath(), kHelpFileName)) {
    // Ports are opened on the session's thread; the desktop's opener keeps no state of its own.
    auto opener = [this](const std::string& entry) { return ports_.Open(QString::fromStdString(entry)); };
    runner_ = host ? std::make_unique<station::SessionRunner>(*host, opener)
                   : std::make_unique<station::SessionRunner>(opener);
    watch_ = new FileWatch(this);
    connect(watch_, &FileWatch::ChangedOnDisk, this, &TQORForm::ShowFileChange);
    setObjectName(QStringLiteral("QORForm"));
    setWindowTitle(kMainCaption);
    setAcceptDrops(true);
    BuildWindow();
    BuildMenus();
    production_ = new ProductionMenu(*this, dialogs_, ports_, [this] { return portBox_->OpenPort(); });
    host_.SetStatusSink([this](const QString& text) { statusBar()->showMessage(text); });
    ConnectRunner();
    FormCreate();
}

TQORForm::~TQORForm() {
    // The production hooks go first, while the session can still be told; then the runner ends
    // what runs (the programmer gets its closing CAN) and lets go of the line on the session's
    // thread, before the widgets the signals go to are gone.
    delete production_;
    production_ = nullptr;
    runner_.reset();
}

void TQORForm::ConnectRunner() {
    using R = station::SessionRunner;
    R* r = runner_.get();
    connect(r, &R::RunStateChanged, this,
            [this](RunState state, const QString& title) { ApplyRunState(state, title.toStdString()); });
    connect(r, &R::LineChanged, this,
            [this](int line, const QString& text) { passDisplay_->SetLine(line, text.toStdString()); });
    connect(r, &R::GaugeShown, this,
            [this](int max) { passDisplay_->ShowGauge(static_cast<std::uint16_t>(max)); });
    connect(r, &R::ProgressChanged, this,
            [this](int value) { passDisplay_->SetProgress(static_cast<std::uint16_t>(value)); });
    connect(r, &R::GaugeHidden, this, [this] { passDisplay_->HideGauge(); });
    connect(r, &R::CountersChanged, this, &TQORForm::ShowCounters);
    connect(r, &R::WorkspaceChanged, this, [this](std::shared_ptr<const Workspace> ws) {
        workspace_ = *ws;
        ShowWorkspaceFields();
    });
    connect(r, &R::StatusText, this, [this](const QString& text) { statusBar()->showMessage(text); });
    connect(r, &R::Identified, this, &TQORForm::ShowIdentified);
    connect(r, &R::LineLost, this, [this] {
        // The programmer is gone with its line: no code under Bios Code, no Device command
        // believing in it. Enter in the port box or Connect opens the port again.
        hardwareFound_ = false;
        QOR_Code->clear();
        portBox_->LineLost();
    });
    connect(r, &R::OpenFailed, this, [this](const QString& entry, const QString& reason) {
        // No line: the Device commands must not go on believing in the last programmer.
        hardwareFound_ = false;
        portBox_->OpenFailed();
        dialogs_.Message(MessageKind::Error, QStringLiteral("Cannot Open %1\n%2").arg(entry, reason));
    });
    connect(r, &R::Busy, this, &TQORForm::ShowBusy);
    connect(r, &R::StopQuestion, this,
            [this](const QString& text) { runner_->AnswerStop(dialogs_.Confirm(text)); });
    connect(r, &R::MessageShown, this, [this](MessageKind kind, const QString& text) {
        boxOpen_ = true;
        dialogs_.Message(kind, text);
        boxOpen_ = false;
        runner_->MessageClosed();
    });
}

void TQORForm::ShowIdentified(bool found, const QString& code) {
    hardwareFound_ = found;
    QOR_Code->setText(code);
    portBox_->Identified(found);
}

std::string TQORForm::QorCode() const {
    return QOR_Code->text().toStdString();
}

void TQORForm::ShowBusy(bool busy) {
    // The controls an exchange holds lose the focus meanwhile; an exchange that leaves the run
    // state alone (an identification, a refused command) gives it back where it was put.
    if (busy)
        focusKept_ = focusWidget();
    busy_ = busy;
    ApplyControls();
    if (!busy && focusKept_ && focusKept_->isEnabled())
        focusKept_->setFocus();
    if (!busy)
        focusKept_.clear();
    // A close asked for meanwhile: what ran has ended, the window goes now.
    if (!busy && closing_)
        close();
}

void TQORForm::UseWorkspace() {
    runner_->SetWorkspace(workspace_);
}

void TQORForm::SetWindows(TAboutBox* about, TEditForm* edit, TFuseForm* fuse, TAdapterForm* adapter) {
    aboutBox_ = about;
    editForm_ = edit;
    fuseForm_ = fuse;
    adapterForm_ = adapter;
    if (editForm_) {
        editForm_->SetRowSource([this] {
            QStringList rows;
            for (const std::string& row : GetWorkspace().ShowHexData())
                rows << QString::fromStdString(row);
            return rows;
        });
    }
}

void TQORForm::FormCreate() {
    ShowCounters(0, 0);
    // Before the first operation the title keeps the system's own text colour.
    DisplayCommand->setText(ToQString(kNoCommandSelect));
    for (QLabel* line : DisplayRun)
        line->clear();
    PercentRun->setVisible(false);
    QOR_Code->clear();
    portBox_->Fill();
    SelectComPort->setCurrentIndex(-1);
    SelectDevice->setCurrentIndex(-1);
    SelectDevice->setEditText(QString());
    ShowWorkspaceFields();
    ApplyControls();
    SelectComPort->setFocus();
}

// --- the window-state table

void TQORForm::ApplyControls() {
    const bool idle = runState_ == RunState::Idle;
    const bool pass = runState_ == RunState::Pass;
    StartRun->setEnabled(runState_ == RunState::WaitingForRun);
    StopRun->setText(pass ? QStringLiteral("Stop") : QStringLiteral("Exit"));
    StopRun->setEnabled(!idle);
    ResetCount->setEnabled(!pass);
    // An identification holds Connect and the port box until it has ended.
    CheckQOR->setEnabled(idle && !busy_);
    SelectComPort->setEnabled(idle && !busy_);
    SelectDevice->setEnabled(idle);
    for (QMenu* menu : {File1, RecentFiles1, Operation1, Help1})
        menu->menuAction()->setEnabled(idle);
    // The shortcuts too: a file loaded or a window opened under a running transfer would change
    // the buffer it sends. Exit stays: closing ends the operation first.
    for (QAction* a : {FileOpen1, FileSave1, FileBuffer, QORHelpItem, HelpAbout1})
        a->setEnabled(idle);
    if (production_ != nullptr)
        production_->SetEnabled(idle);
}

void TQORForm::ApplyRunState(RunState state, std::string_view title) {
    focusKept_.clear();  // the run states place the focus themselves
    const RunState previous = runState_;
    runState_ = state;
    QPalette colours = DisplayCommand->palette();
    if (state == RunState::Idle) {
        DisplayCommand->setText(ToQString(kNoCommandSelect));
        colours.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        colours.setColor(QPalette::WindowText, kBlack);
    } else {
        DisplayCommand->setText(ToQString(title));
        colours.setColor(QPalette::Window, kYellow);
        colours.setColor(QPalette::WindowText, kBlue);
    }
    DisplayCommand->setAutoFillBackground(true);
    DisplayCommand->setPalette(colours);
    ApplyControls();
    if (state == RunState::Pass) {
        passDisplay_->PassBegins();
    } else if (previous == RunState::Pass) {
        passDisplay_->PassEnds();
    }
    if (state == RunState::WaitingForRun) {
        if (previous == RunState::Idle)
            StartRun->setFocus();
        if (previous == RunState::Pass)
            StopRun->setFocus();
    }
}

void TQORForm::ShowCounters(int passTotal, int failTotal) {
    passTotal_ = passTotal;
    PassCount->setText(ToQString(kSuccessLabel) + QString::number(passTotal));
    FailCount->setText(ToQString(kFailureLabel) + QString::number(failTotal));
}

void TQORForm::ShowWorkspaceFields() {
    const Workspace& ws = GetWorkspace();
    Device_Algo->setText(QString::fromStdString(ws.Device_Algo()));
    Device_Vpp->setText(QString::fromStdString(ws.Device_Vpp()));
    Device_End->setText(QString::fromStdString(ws.Device_End()));
    SelectFileName->setText(QString::fromStdString(ws.SelectFileName));
    if (ws.SelectFileName.empty()) {
        // A passing read: the buffer no longer comes from a file.
        ShowFilePath({});
        watch_->Clear();
    }
    Buffer_End->setText(QString::fromStdString(ws.Buffer_End()));
    Buffer_Sum->setText(QString::fromStdString(ws.Buffer_Sum()));
    for (std::size_t i = 0; i < kDeviceEntryCount; ++i) {
        deviceEntries_[i]->setEnabled(ws.IsEnabled(static_cast<DeviceEntry>(i)));
    }
}

void TQORForm::ShowFilePath(const QString& path) {
    // The field is narrow; the whole path shows on hovering it.
    SelectFileName->setToolTip(path);
    SelectFileName->setStatusTip(path);
}

void TQORForm::ShowNotices(const Notices& notices) {
    for (const Notice& n : notices) {
        const QString text = QString::fromStdString(n.text);
        switch (n.kind) {
            case Notice::Kind::Error:
                dialogs_.Message(MessageKind::Error, text);
                break;
            case Notice::Kind::Warning:
                dialogs_.Message(MessageKind::Warning, text);
                break;
            case Notice::Kind::Plain:
                dialogs_.Message(MessageKind::Plain, text);
                break;
            case Notice::Kind::AdapterPrompt:
                if (adapterForm_)
                    dialogs_.ShowModal(*adapterForm_);
                break;
        }
    }
}

// --- port and programmer

void TQORForm::SelectComPortChange(int index) {
    portBox_->Choose(index);
    CheckQOR->setFocus();
}

void TQORForm::SelectComPortTyped() {
    portBox_->Typed();
    CheckQOR->setFocus();
}

void TQORForm::CheckQORClick() {
    runner_->Connect();
}

// --- part and buffer

void TQORForm::SelectDeviceChange(int index) {
    const Notices notices = GetWorkspace().SelectDeviceChange(index);
    UseWorkspace();
    ShowWorkspaceFields();
    ShowNotices(notices);
    CheckQOR->setFocus();
}

void TQORForm::FileOpen1Execute() {
    const QString chosen = dialogs_.OpenFileName(kOpenFilter, DialogFolder());
    if (chosen.isEmpty())
        return;
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    LoadFile(chosen);
    ResetCount->setFocus();
}

void TQORForm::LoadFile(const QString& chosen) {
    const std::string bare = BareFileName(chosen.toStdString());
    SelectFileName->setText(QString::fromStdString(bare));
    const LoadReport report = GetWorkspace().OpenImageFile(chosen.toStdString(), bare);
    UseWorkspace();
    ShowLoad(chosen, report);
}

void TQORForm::ShowLoad(const QString& chosen, const LoadReport& report) {
    production_->FileLoaded(chosen);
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
    ShowWorkspaceFields();
    ShowNotices(report.notices);
    // What the status line says about the file: wrong checksums, data for other memories.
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
        statusBar()->showMessage(status.join(QStringLiteral("; ")));
}

QString TQORForm::DialogFolder() const {
    return watch_->Active() ? QFileInfo(watch_->Path()).absolutePath() : recent_.LastFolder();
}

void TQORForm::FillRecentMenu() {
    RecentFiles1->clear();
    const QStringList files = recent_.Files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QAction* a =
            RecentFiles1->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        a->setStatusTip(path);
        connect(a, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    RecentFiles1->setEnabled(!files.isEmpty());
}

void TQORForm::OpenRecentFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        recent_.Remove(path);
        FillRecentMenu();
        dialogs_.Message(MessageKind::Error, kRecentGone.arg(path));
    } else {
        LoadFile(path);
    }
    ResetCount->setFocus();
}

void TQORForm::ShowFileChange(FileChange change) {
    const QString name = QFileInfo(watch_->Path()).fileName();
    if (change == FileChange::Changed)
        statusBar()->showMessage(kChangedOnDisk.arg(name));
    if (change == FileChange::Vanished)
        statusBar()->showMessage(kGoneFromDisk.arg(name));
}

bool TQORForm::CheckLoadedFile() {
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
    if (!dialogs_.Confirm(kLoadAgainQuestion.arg(name))) {
        // No: this content is not asked about again; a further change is.
        watch_->Acknowledge();
        return true;
    }
    // Loaded into a copy first: a file caught half written, or broken, must neither replace the
    // buffer with part of itself nor let the pass program what was there before as if it were the
    // new file. The buffer stays, the next Run asks again.
    const std::string bare = BareFileName(path.toStdString());
    Workspace reloaded = GetWorkspace();
    const LoadReport report = reloaded.OpenImageFile(path.toStdString(), bare);
    if (report.outcome != LoadOutcome::Loaded || report.shortRecords > 0) {
        ShowNotices(report.notices);
        if (report.notices.empty())  // a record cut short: a box too, as the answer asked for a load
            dialogs_.Message(MessageKind::Error,
                             QString::fromStdString(ShortRecordsText(report.shortRecords)));
        statusBar()->showMessage(kNotLoadedAgain.arg(name));
        return false;
    }
    GetWorkspace() = std::move(reloaded);
    UseWorkspace();
    SelectFileName->setText(QString::fromStdString(bare));
    ShowLoad(path, report);
    return true;
}

void TQORForm::FileSave1Execute() {
    int filter = 0;
    QString chosen = dialogs_.SaveFileName(kSaveFilter, DialogFolder(), filter);
    if (!chosen.isEmpty()) {
        // The format goes by the name: a name without extension takes the chosen filter's.
        if (QFileInfo(chosen).suffix().isEmpty())
            chosen += QLatin1Char('.') + FilterExtension(kSaveFilter, filter);
        recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
        if (!QFileInfo::exists(chosen) || dialogs_.Confirm(kOverwriteQuestion)) {
            if (const auto saved = GetWorkspace().SaveImageFile(chosen.toStdString()); !saved)
                ShowNotices({{Notice::Kind::Error, saved.Failure().message}});
            // Saved over the loaded file: what is on disk now came from the buffer.
            if (QFileInfo(chosen).absoluteFilePath() == watch_->Path())
                watch_->Acknowledge();
        }
    }
    ResetCount->setFocus();
}

void TQORForm::FileBufferExecute() {
    if (editForm_)
        dialogs_.ShowModal(*editForm_);
    ResetCount->setFocus();
}

// --- program, help, counters

void TQORForm::FileExit1Execute() {
    // A transfer still waiting asks its stop question; closing then ends the operation.
    runner_->RequestStop();
    close();
}

void TQORForm::HelpAbout1Execute() {
    if (aboutBox_)
        dialogs_.ShowModal(*aboutBox_);
    ResetCount->setFocus();
}

void TQORForm::QORHelpItemClick() {
    if (!QFileInfo(helpFile_).isFile()) {
        dialogs_.Message(MessageKind::Error,
                         QStringLiteral("The user guide was not found. It belongs beside the program:\n%1")
                             .arg(helpFile_));
        return;
    }
    if (!dialogs_.OpenInViewer(helpFile_)) {
        dialogs_.Message(MessageKind::Error,
                         QStringLiteral("No viewer could open the user guide:\n%1").arg(helpFile_));
    }
}

void TQORForm::ResetCountClick() {
    runner_->ResetCounters();
}

void TQORForm::StartRunClick() {
    // A pass that sends or compares the buffer first makes sure it is not an old build's.
    if (runState_ == RunState::WaitingForRun && InfoOf(current_).UsesImage() && !CheckLoadedFile())
        return;
    runner_->PressRun();
}

void TQORForm::StopRunClick() {
    runner_->PressStop();
}

void TQORForm::FuseClick() {
    const Workspace& ws = GetWorkspace();
    if (kvqor::FuseClick(host_, hardwareFound_, ws.IsEnabled(DeviceEntry::Fuse)) && fuseForm_) {
        fuseForm_->SetPart(ws.CurName(), ws.CurCode());
        dialogs_.ShowModal(*fuseForm_);
    }
    ResetCount->setFocus();
}

void TQORForm::RunDeviceCommand(Operation op) {
    current_ = op;
    runner_->RunOperation(op);
}

// --- drag and drop

void TQORForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TQORForm::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    // As Open: not while a command or an identification runs on the buffer.
    if (runState_ != RunState::Idle || busy_) {
        statusBar()->showMessage(kNoDropNow);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    LoadFile(path);
    ResetCount->setFocus();
}

// --- keyboard

void TQORForm::keyPressEvent(QKeyEvent* event) {
    // Whatever control has the focus during a pass passes Esc on to here; the stop question then
    // follows as after a click on Stop.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        runState_ == RunState::Pass && StopRun->isEnabled()) {
        StopRun->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// --- closing

void TQORForm::closeEvent(QCloseEvent* event) {
    // An operation runs: it ends first (as after a confirmed stop, so the programmer gets its
    // CAN), and the window closes when the runner says it is idle. A box the session waits for
    // is waited for too.
    if (runState_ != RunState::Idle || boxOpen_) {
        closing_ = true;
        runner_->EndAll();
        event->ignore();
        return;
    }
    // An open or identification is abandoned: the window goes now, the session ends it on its
    // own thread (a connect that never completes gives up there).
    if (busy_)
        runner_->EndAll();
    if (production_ != nullptr)
        production_->StopUploader();
    event->accept();
}

}  // namespace kvqor::app
