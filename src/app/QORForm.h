// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: counters, port and programmer code, the run display with Run and Stop/Exit,
// the part and buffer fields, the menus. Every device function is reached from here; the rules
// live in the Session, the window shows what it is told and turns clicks into calls.

#include <QComboBox>
#include <QMainWindow>
#include <array>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/FileActions.h"
#include "app/Ports.h"
#include "app/StatusNews.h"
#include "app/WindowHost.h"
#include "device/Notice.h"
#include "device/Workspace.h"
#include "link/DeferredClose.h"
#include "ops/Display.h"
#include "ops/Session.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace kvqor::app {

class TAboutBox;
class TEditForm;
class TFuseForm;
class TAdapterForm;
class ProductionMenu;
class PassDisplay;
class JobActions;
class BufferWindow;
class PassTimes;
class BenchMemory;

// The title's colours in the run states (clYellow, clBlue), and in the idle state (clBlack).
inline const QColor kYellow(0xFF, 0xFF, 0x00);
inline const QColor kBlue(0x00, 0x00, 0xFF);
inline const QColor kBlack(0x00, 0x00, 0x00);

inline const QString kMainCaption = QStringLiteral("KV-QOR V3.01......Micro Controller Programmer");
inline const QString kHelpFileName = QStringLiteral("QORWIN1.html");
// A drop-down box that tells before its list opens, so the list can be brought up to date.
class ListBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void AboutToShowList();
};

class TQORForm : public QMainWindow, public Display {
    Q_OBJECT
public:
    // `host` and `ports` may be left out: the window then makes the desktop's own. Tests pass a
    // host on a virtual clock and ports of their own. Neither is owned when passed.
    explicit TQORForm(Dialogs& dialogs, WindowHost* host = nullptr, PortOpener* ports = nullptr,
                      QWidget* parent = nullptr);
    ~TQORForm() override;

    // The other four windows, created after this one; shown modally from here.
    void SetWindows(TAboutBox* about, TEditForm* edit, TFuseForm* fuse, TAdapterForm* adapter);

    Session& GetSession() { return *session_; }
    // File > Open Job, Save Job and operator mode.
    JobActions& Jobs() { return *jobs_; }
    Workspace& GetWorkspace() { return session_->GetWorkspace(); }

    // Where Help looks for the user guide; beside the program unless set.
    void SetHelpFile(const QString& path) { helpFile_ = path; }
    const QString& HelpFile() const { return helpFile_; }

    // --- Display
    void ApplyRunState(RunState state, std::string_view title) override;
    void SetLine(int line, std::string_view text) override;
    void ShowGauge(std::uint16_t max) override;
    void SetProgress(std::uint16_t value) override;
    void HideGauge() override;
    void ShowCounters(std::uint8_t passTotal, std::uint8_t failTotal) override;
    void WorkspaceChanged() override;
    void PassEnded(bool passed) override;

    // --- handlers
    void SelectComPortChange(int index);
    // A port name typed into the box, on Enter or when the box is left.
    void SelectComPortTyped();
    void CheckQORClick();
    void SelectDeviceChange(int index);
    void FileOpen1Execute();
    void FileSave1Execute();
    void FileBufferExecute();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void QORHelpItemClick();
    void ResetCountClick();
    void StartRunClick();
    void StopRunClick();
    void FuseClick();
    void RunDeviceCommand(Operation op);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A firmware file dropped on the window loads as File > Open does.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Esc during a pass presses Stop.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildWindow();
    QFrame* BuildCounters(QWidget* parent);
    QFrame* BuildPortPanel(QWidget* parent);
    QFrame* BuildRunPanel(QWidget* parent);
    QFrame* BuildPartPanel(QWidget* parent);
    void BuildMenus();
    void BuildDeviceMenu();
    void FormCreate();

    // The one place that decides which controls are usable: the run state of the table, plus
    // Connect and the port box held off while an identification waits.
    void ApplyControls();
    void ShowNotices(const Notices& notices);
    void ShowWorkspaceFields();
    void RefreshPortList();
    void FillPortBox();
    // Opens a box entry or a typed name (the open port again: no new open) and identifies.
    void OpenAndIdentify(const QString& entry);
    // Runs an identification (ReadVersion, or Connect's retry) with Connect and the port box held.
    void Identify(void (Session::*exchange)());
    // The chip read of "Compare with chip": the buffer window's one exchange.
    Result<void> ReadChip(HexImage& image);

    Dialogs& dialogs_;
    std::unique_ptr<WindowHost> ownHost_;
    std::unique_ptr<PortOpener> ownPorts_;
    WindowHost& host_;
    PortOpener& ports_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Wire> wire_;
    QString openPort_;         // the box entry whose port is open; empty when none
    QStringList typedPorts_;   // typed names that found a programmer
    QString handledPortText_;  // the box's text as last opened, so that leaving it does not reopen
    ProductionMenu* production_ = nullptr;  // the Production menu (owned as a child)
    JobActions* jobs_ = nullptr;            // the jobs and operator mode (owned as a child)

    TAboutBox* aboutBox_ = nullptr;
    TEditForm* editForm_ = nullptr;
    TFuseForm* fuseForm_ = nullptr;
    TAdapterForm* adapterForm_ = nullptr;
    QString helpFile_;
    PassDisplay* passDisplay_ = nullptr;  // the result lines and gauge (owned as a child)
    StatusNews news_{*statusBar()};
    FileActions* files_ = nullptr;          // File menu's files, drops, the watch (owned as a child)
    BufferWindow* bufferWindow_ = nullptr;  // File > Search and Compare (owned as a child)
    PassTimes* passTimes_ = nullptr;        // the pass's times in the status bar (owned as a child)
    BenchMemory* benchMemory_ = nullptr;    // File > Remember Port, Part and File (owned as a child)

    RunState runState_ = RunState::Idle;
    bool identifying_ = false;
    // A close that arrives while Connect or a Device-menu command runs waits for it to return.
    DeferredClose closeGuard_{[this] { close(); }};

    // Controls, by their form names.
    QLabel* PassCount = nullptr;
    QLabel* FailCount = nullptr;
    QPushButton* ResetCount = nullptr;
    ListBox* SelectComPort = nullptr;
    QLineEdit* QOR_Code = nullptr;
    QPushButton* CheckQOR = nullptr;
    QLabel* DisplayCommand = nullptr;
    std::array<QLabel*, kResultLines> DisplayRun{};
    QProgressBar* PercentRun = nullptr;
    QPushButton* StartRun = nullptr;
    QPushButton* StopRun = nullptr;
    QComboBox* SelectDevice = nullptr;
    QLineEdit* Device_Algo = nullptr;
    QLineEdit* Device_Vpp = nullptr;
    QLineEdit* Device_End = nullptr;
    QLineEdit* SelectFileName = nullptr;
    QLineEdit* Buffer_End = nullptr;
    QLineEdit* Buffer_Sum = nullptr;

    QMenu* File1 = nullptr;
    QMenu* RecentFiles1 = nullptr;
    QMenu* Operation1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileSave1 = nullptr;
    QAction* FileBuffer = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* QORHelpItem = nullptr;
    QAction* HelpAbout1 = nullptr;
    std::array<QAction*, kDeviceEntryCount> deviceEntries_{};
};

}  // namespace kvqor::app
