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
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include "app/AboutBox.h"
#include "app/AdapterForm.h"
#include "app/BenchMemory.h"
#include "app/BufferWindow.h"
#include "app/DesktopPorts.h"
#include "app/EditForm.h"
#include "app/FileWatch.h"
#include "app/FuseForm.h"
#include "app/HelpViewer.h"
#include "app/JobActions.h"
#include "app/MenuKeys.h"
#include "app/PassDisplay.h"
#include "app/PassTimes.h"
#include "app/ProductionMenu.h"
#include "app/ProgramInfo.h"
#include "device/Catalogue.h"
#include "link/PortName.h"
#include "ops/Operation.h"
#include "ops/Session.h"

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
    setObjectName(QStringLiteral("QORForm"));
    setWindowTitle(kMainCaption);
    setAcceptDrops(true);
    BuildWindow();
    BuildMenus();
    files_ = new FileActions(
        dialogs_,
        {[this]() -> Workspace& { return GetWorkspace(); },
         [this](const Notices& notices) { ShowNotices(notices); }, [this] { ShowWorkspaceFields(); },
         [this](const QString& path) { production_->FileLoaded(path); }, [this] { ResetCount->setFocus(); },
         [this] { UseWorkspace(); }},
        *RecentFiles1, *SelectFileName, news_, this);
    production_ = new ProductionMenu(*this, dialogs_, ports_, [this] { return portBox_->OpenPort(); });
    jobs_ = new JobActions(
        *this, dialogs_, *production_, *File1,
        {[this]() -> Workspace& { return GetWorkspace(); }, [this] { return current_; },
         [this] { return files_->LoadedPath(); },
         [this](const Notices& notices) {
             SelectDevice->setCurrentIndex(SelectDevice->findText(ToQString(GetWorkspace().CurName())));
             UseWorkspace(), files_->BufferNotFromFile(), ShowWorkspaceFields(), ShowNotices(notices);
         },
         [this] { ShowWorkspaceFields(), ApplyControls(); },
         [this](std::optional<int> fuse1, std::optional<int> fuse2) {
             if (fuseForm_ != nullptr)
                 fuseForm_->FixChoices(fuse1, fuse2);
         },
         [this] {
             return fuseForm_ == nullptr ? std::pair(-1, -1)
                                         : std::pair(fuseForm_->RadioIndex(FuseRadio::Fuse1),
                                                     fuseForm_->RadioIndex(FuseRadio::Fuse2));
         }});
    GiveMenusAltKeys(*this);
    bufferWindow_ =
        new BufferWindow({[this]() -> const Workspace& { return GetWorkspace(); },
                          [this](std::function<void(Result<HexImage>)> done) { ReadChip(std::move(done)); },
                          [this] { StopRunClick(); }, [this] { return production_->SerialInUse(); }},
                         this);
    bufferWindow_->AddTo(*this, *File1, RecentFiles1->menuAction());
    passTimes_ = new PassTimes(*statusBar(), [this] { return host_.Now(); });
    benchMemory_ = new BenchMemory(
        {[this] {
             const Workspace& ws = GetWorkspace();
             return BenchState{portBox_->OpenPort(),
                               ws.DeviceSelected() ? QString::fromStdString(ws.CurName()) : QString(),
                               files_->LoadedPath(), files_->LoadedStamp()};
         },
         [this](const QString& part) {
             if (const int index = SelectDevice->findText(part); index >= 0) {
                 SelectDevice->setCurrentIndex(index);
                 SelectDeviceChange(index);
             }
         },
         [this](const QString& path) { files_->LoadFile(path); },
         [this](const QString& port) {
             SelectComPort->setEditText(port);
             SelectComPortTyped();
         },
         [this](const QString& text) { news_.Say(StatusMoment::File, text); }},
        this);
    benchMemory_->AddTo(*File1);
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
    connect(r, &R::GaugeShown, this, [this](int max) {
        passDisplay_->ShowGauge(static_cast<std::uint16_t>(max));
        passTimes_->GaugeShown(static_cast<std::uint16_t>(max));
    });
    connect(r, &R::ProgressChanged, this, [this](int value) {
        passDisplay_->SetProgress(static_cast<std::uint16_t>(value));
        passTimes_->Progress(static_cast<std::uint16_t>(value));
    });
    connect(r, &R::GaugeHidden, this, [this] { passDisplay_->HideGauge(); });
    connect(r, &R::CountersChanged, this, &TQORForm::ShowCounters);
    connect(r, &R::WorkspaceChanged, this, [this](std::shared_ptr<const Workspace> ws) {
        workspace_ = *ws;
        ShowWorkspaceFields();
    });
    connect(r, &R::StatusText, this,
            [this](const QString& text) { news_.Say(StatusMoment::Identify, text); });
    connect(r, &R::PassEnded, this, &TQORForm::PassEnded);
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
    // "Hardware Not Found" was the box; the wait it ended is no news any more.
    if (!found)
        news_.End(StatusMoment::Identify);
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
    const OperatorMode& job = jobs_->Mode();
    SelectDevice->setEnabled(idle && !job.Locks(JobLock::Part));
    for (QMenu* menu : {File1, Operation1, Help1})
        menu->menuAction()->setEnabled(idle);
    // The shortcuts too: a file loaded or a window opened under a running transfer would change
    // the buffer it sends. Exit stays: closing ends the operation first.
    for (QAction* a : {FileOpen1, FileSave1, FileBuffer, RecentFiles1->menuAction()})
        a->setEnabled(idle && !job.Locks(JobLock::FileActions));
    for (QAction* a : {QORHelpItem, HelpAbout1})
        a->setEnabled(idle);
    production_->SetEnabled(idle, job.Locks(JobLock::ProductionSettings));
    jobs_->SetEnabled(idle);
    bufferWindow_->SetEnabled(idle);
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
    passTimes_->RunStateChanged(state);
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
    if (ws.SelectFileName.empty())
        files_->BufferNotFromFile();  // a passing read
    Buffer_End->setText(QString::fromStdString(ws.Buffer_End()));
    Buffer_Sum->setText(QString::fromStdString(ws.Buffer_Sum()));
    for (std::size_t i = 0; i < kDeviceEntryCount; ++i) {
        const auto entry = static_cast<DeviceEntry>(i);
        deviceEntries_[i]->setEnabled(ws.IsEnabled(entry) && jobs_->Mode().Allows(entry));
    }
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
    files_->Open();
    ResetCount->setFocus();
}

void TQORForm::FileSave1Execute() {
    files_->Save();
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
    if (!dialogs_.OpenInViewer(helpFile_))
        HelpViewer::ShowGuide(*this, helpFile_);
}

void TQORForm::ResetCountClick() {
    runner_->ResetCounters();
}

void TQORForm::StartRunClick() {
    // A pass that sends or compares the buffer first makes sure it is not an old build's.
    if (runState_ == RunState::WaitingForRun && InfoOf(current_).UsesImage() && !files_->CheckLoadedFile())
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

void TQORForm::ReadChip(std::function<void(Result<HexImage>)> done) {
    // Read on the session's thread; the outcome comes back here (at once when the session runs on
    // this thread).
    runner_->RunExchange([this, done = std::move(done)](Session& session) {
        auto chip = std::make_shared<Result<HexImage>>(HexImage{});
        if (Result<void> read = session.ReadChipInto(**chip); !read)
            *chip = read.Failure();
        QMetaObject::invokeMethod(
            this, [done, chip] { done(std::move(*chip)); }, Qt::AutoConnection);
    });
}

void TQORForm::PassEnded(bool passed) {
    QStringList lines;
    for (const QLabel* line : DisplayRun)
        lines << line->text();
    bufferWindow_->PassEnded(passed, lines);
    passTimes_->PassEnded(passed);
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
    if (jobs_->Mode().Locks(JobLock::FileActions)) {
        news_.Say(StatusMoment::Refusal, kNoDropInJob);
        event->ignore();
        return;
    }
    if (runState_ != RunState::Idle || busy_) {
        news_.Say(StatusMoment::Refusal, kNoDropNow);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    files_->LoadFile(path);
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
    benchMemory_->Save();
    event->accept();
}

}  // namespace kvqor::app
