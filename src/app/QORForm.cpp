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

namespace kvqor::app {

void ListBox::showPopup() {
    emit AboutToShowList();
    QComboBox::showPopup();
}

TQORForm::TQORForm(Dialogs& dialogs, WindowHost* host, PortOpener* ports, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      ownHost_(host ? nullptr : std::make_unique<WindowHost>(dialogs)),
      ownPorts_(ports ? nullptr : MakeDesktopPorts()),
      host_(host ? *host : *ownHost_),
      ports_(ports ? *ports : *ownPorts_),
      helpFile_(FindHelpFile(QCoreApplication::applicationDirPath(), kHelpFileName)) {
    session_ = std::make_unique<Session>(host_, *this);
    setObjectName(QStringLiteral("QORForm"));
    setWindowTitle(kMainCaption);
    setAcceptDrops(true);
    BuildWindow();
    BuildMenus();
    files_ = new FileActions(
        dialogs_,
        {[this]() -> Workspace& { return GetWorkspace(); },
         [this](const Notices& notices) { ShowNotices(notices); }, [this] { ShowWorkspaceFields(); },
         [this](const QString& path) { production_->FileLoaded(path); }, [this] { ResetCount->setFocus(); }},
        *RecentFiles1, *SelectFileName, news_, this);
    production_ = new ProductionMenu(*this, *session_, dialogs_, [this] { return openPort_; });
    jobs_ = new JobActions(
        *this, *session_, dialogs_, *production_, *File1,
        {[this] { return files_->LoadedPath(); },
         [this](const Notices& notices) {
             SelectDevice->setCurrentIndex(SelectDevice->findText(ToQString(GetWorkspace().CurName())));
             files_->BufferNotFromFile(), ShowWorkspaceFields(), ShowNotices(notices);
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
    host_.SetStatusSink([this](const QString& text) { news_.Say(StatusMoment::Identify, text); });
    bufferWindow_ =
        new BufferWindow({[this]() -> const Workspace& { return GetWorkspace(); },
                          [this](HexImage& image) { return ReadChip(image); }, [this] { StopRunClick(); },
                          [this] { return production_->SerialInUse(); }},
                         this);
    bufferWindow_->AddTo(*this, *File1, RecentFiles1->menuAction());
    passTimes_ = new PassTimes(*statusBar(), [this] { return session_->GetHost().Now(); });
    benchMemory_ = new BenchMemory(
        {[this] {
             const Workspace& ws = GetWorkspace();
             return BenchState{openPort_,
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
    FormCreate();
}

TQORForm::~TQORForm() {
    // The session talks over the wire; it must not outlive it.
    session_->AttachWire(nullptr, {});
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
    FillPortBox();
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
    CheckQOR->setEnabled(idle && !identifying_);
    SelectComPort->setEnabled(idle && !identifying_);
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

// --- Display

void TQORForm::SetLine(int line, std::string_view text) {
    passDisplay_->SetLine(line, text);
}

void TQORForm::ShowGauge(std::uint16_t max) {
    passDisplay_->ShowGauge(max);
    passTimes_->GaugeShown(max);
}

void TQORForm::SetProgress(std::uint16_t value) {
    passDisplay_->SetProgress(value);
    passTimes_->Progress(value);
}

void TQORForm::HideGauge() {
    passDisplay_->HideGauge();
}

void TQORForm::ShowCounters(std::uint8_t passTotal, std::uint8_t failTotal) {
    PassCount->setText(ToQString(kSuccessLabel) + QString::number(passTotal));
    FailCount->setText(ToQString(kFailureLabel) + QString::number(failTotal));
}

void TQORForm::WorkspaceChanged() {
    ShowWorkspaceFields();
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

void TQORForm::FillPortBox() {
    const QSignalBlocker quiet(SelectComPort);
    SelectComPort->clear();
    for (const PortEntry& e : PortBoxEntries(ports_.SystemPortDetails(), typedPorts_))
        SelectComPort->addItem(e.text, e.name);
}

void TQORForm::RefreshPortList() {
    const int index = SelectComPort->currentIndex();
    const QString current = index >= 0 ? SelectComPort->itemText(index) : QString();
    const QString text = SelectComPort->currentText();
    FillPortBox();
    const QSignalBlocker quiet(SelectComPort);
    SelectComPort->setCurrentIndex(current.isEmpty() ? -1 : SelectComPort->findText(current));
    if (SelectComPort->currentIndex() < 0)
        SelectComPort->setEditText(text);
}

void TQORForm::SelectComPortChange(int index) {
    if (index >= 0 && index < SelectComPort->count()) {
        const QVariant name = SelectComPort->itemData(index);
        const QString entry = name.isValid() ? name.toString() : SelectComPort->itemText(index);
        handledPortText_ = SelectComPort->itemText(index);
        OpenAndIdentify(entry);
    }
    CheckQOR->setFocus();
}

void TQORForm::SelectComPortTyped() {
    const QString name = SelectComPort->currentText().trimmed();
    // Leaving the box after a choice, or after the name was handled, opens nothing again.
    if (name.isEmpty() || name == handledPortText_ || !SelectComPort->isEnabled())
        return;
    handledPortText_ = name;
    const int listed = SelectComPort->findText(name);
    if (listed >= 0) {
        SelectComPort->setCurrentIndex(listed);
        SelectComPortChange(listed);
        return;
    }
    OpenAndIdentify(name);
    if (session_->HardwareFound() && !typedPorts_.contains(name)) {
        // Offered again in the list until the program ends.
        typedPorts_ << name;
        FillPortBox();
        const QSignalBlocker quiet(SelectComPort);
        SelectComPort->setCurrentIndex(SelectComPort->findText(name));
    }
    CheckQOR->setFocus();
}

void TQORForm::OpenAndIdentify(const QString& entry) {
    QOR_Code->clear();
    // Choosing the open port again identifies again on it; another entry moves to that port.
    if (entry != openPort_ || !wire_ || !wire_->IsOpen()) {
        session_->AttachWire(nullptr, {});
        wire_.reset();
        openPort_.clear();
        news_.End(StatusMoment::Identify);  // the last port's word on its programmer
        Result<std::unique_ptr<Wire>> opened = ports_.Open(entry);
        if (!opened) {
            // No line: the Device commands must not go on believing in the last programmer.
            session_->PortOpenFailed();
            dialogs_.Message(MessageKind::Error,
                             QStringLiteral("Cannot Open %1\n%2")
                                 .arg(entry, QString::fromStdString(opened.Failure().message)));
            return;
        }
        wire_ = std::move(*opened);
        openPort_ = entry;
    }
    session_->AttachWire(wire_.get(), PortLabel(entry.toStdString()));
    Identify(&Session::ReadVersion);
}

void TQORForm::CheckQORClick() {
    Identify(&Session::CheckQORClick);
}

void TQORForm::Identify(void (Session::*exchange)()) {
    const DeferredClose::Scope scope(closeGuard_);
    // Connect and the port box wait with the identification, so no second one runs inside it.
    identifying_ = true;
    ApplyControls();
    ((*session_).*exchange)();
    // "Hardware Not Found" was the box; the wait it ended is no news any more.
    if (!session_->HardwareFound())
        news_.End(StatusMoment::Identify);
    identifying_ = false;
    ApplyControls();
    QOR_Code->setText(QString::fromStdString(session_->QorCode()));
}

// --- part and buffer

void TQORForm::SelectDeviceChange(int index) {
    const Notices notices = GetWorkspace().SelectDeviceChange(index);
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
    session_->Flags().RequestStop();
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
    session_->ResetCountClick();
}

void TQORForm::StartRunClick() {
    // A pass that sends or compares the buffer first makes sure it is not an old build's.
    const Operation op = session_->CurrentOperation();
    if (runState_ == RunState::WaitingForRun && InfoOf(op).UsesImage() && !files_->CheckLoadedFile())
        return;
    session_->StartRunClick();
}

void TQORForm::StopRunClick() {
    session_->StopRunClick();
}

void TQORForm::FuseClick() {
    const Workspace& ws = GetWorkspace();
    if (kvqor::FuseClick(host_, session_->HardwareFound(), ws.IsEnabled(DeviceEntry::Fuse)) && fuseForm_) {
        fuseForm_->SetPart(ws.CurName(), ws.CurCode());
        dialogs_.ShowModal(*fuseForm_);
    }
    ResetCount->setFocus();
}

Result<void> TQORForm::ReadChip(HexImage& image) {
    const DeferredClose::Scope scope(closeGuard_);
    return session_->ReadChipInto(image);
}

void TQORForm::PassEnded(bool passed) {
    QStringList lines;
    for (const QLabel* line : DisplayRun)
        lines << line->text();
    bufferWindow_->PassEnded(passed, lines);
    passTimes_->PassEnded(passed);
}

void TQORForm::RunDeviceCommand(Operation op) {
    const DeferredClose::Scope scope(closeGuard_);
    session_->RunOperation(op);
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
    if (runState_ != RunState::Idle || identifying_) {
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
    // An operation or identification is on the stack below this event: end it first (as after a
    // confirmed stop, so the programmer gets its CAN), and close once it has returned. Any other
    // handler still running (under a box it shows) is only waited for.
    if (session_->State() != RunState::Idle || closeGuard_.HandlerRunning()) {
        closeGuard_.Keep();
        if (session_->State() != RunState::Idle || identifying_)
            session_->AbortForClose();
        event->ignore();
        return;
    }
    if (production_ != nullptr)
        production_->StopUploader();
    benchMemory_->Save();
    event->accept();
}

}  // namespace kvqor::app
