// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: counters, port and programmer code, the run display with Run and Stop/Exit,
// the part and buffer fields, the menus. Every device function is reached from here; the rules
// live in the Session, which runs on a thread of its own (station::SessionRunner): the window
// shows what the runner's signals tell and turns clicks into the runner's calls. It never runs an
// exchange and never waits for one.

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/PortBox.h"
#include "app/Ports.h"
#include "app/RecentFiles.h"
#include "app/WindowHost.h"
#include "device/FileStamp.h"
#include "device/Notice.h"
#include "device/Workspace.h"
#include "ops/Display.h"
#include "ops/Operation.h"
#include "station/SessionRunner.h"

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
class FileWatch;
class PassDisplay;

// The title's colours in the run states (clYellow, clBlue), and in the idle state (clBlack).
inline const QColor kYellow(0xFF, 0xFF, 0x00);
inline const QColor kBlue(0x00, 0x00, 0xFF);
inline const QColor kBlack(0x00, 0x00, 0x00);

inline const QString kMainCaption = QStringLiteral("KV-QOR V3.01......Micro Controller Programmer");
inline const QString kHelpFileName = QStringLiteral("QORWIN1.html");
// Every firmware extension first, then one filter per format, then every file.
inline const QString kOpenFilter = QStringLiteral(
    "Firmware Files|*.hex;*.ihx;*.rom;*.s19;*.s28;*.s37;*.srec;*.mot;*.elf;*.bin"
    "|Intel HEX Files|*.hex;*.ihx;*.rom|Motorola S-Record Files|*.s19;*.s28;*.s37;*.srec;*.mot"
    "|ELF Files|*.elf|Binary Files|*.bin|All Files|*");
// The formats a save writes; a name typed without extension gets the chosen filter's first one.
inline const QString kSaveFilter = QStringLiteral(
    "Intel HEX Files|*.hex;*.ihx;*.rom|Motorola S-Record Files|*.s19;*.s28;*.s37;*.srec;*.mot"
    "|Binary Files|*.bin");
inline const QString kOverwriteQuestion = QStringLiteral("Do you want to overwrite?");
// The loaded file, watched on disk (%1: its name).
inline const QString kChangedOnDisk = QStringLiteral("%1 changed on disk");
inline const QString kLoadAgainQuestion = QStringLiteral("%1 changed on disk. Load it again?");
inline const QString kRecentGone = QStringLiteral("%1 is no longer there; it was taken off the list");
inline const QString kNoDropNow = QStringLiteral("A file cannot be loaded while a command runs");
inline const QString kGoneFromDisk = QStringLiteral("%1 is no longer on disk; the buffer keeps it as loaded");
inline const QString kNotLoadedAgain =
    QStringLiteral("%1 could not be loaded again; the buffer is kept and the pass did not start");

class TQORForm : public QMainWindow {
    Q_OBJECT
public:
    // `host` and `ports` may be left out: the window then makes the desktop's own ports and runs
    // its session on a thread of its own. Tests pass a host on a virtual clock, which runs the
    // session inline on the window's thread, and ports of their own. Neither is owned when passed.
    explicit TQORForm(Dialogs& dialogs, WindowHost* host = nullptr, PortOpener* ports = nullptr,
                      QWidget* parent = nullptr);
    ~TQORForm() override;

    // The other four windows, created after this one; shown modally from here.
    void SetWindows(TAboutBox* about, TEditForm* edit, TFuseForm* fuse, TAdapterForm* adapter);

    station::SessionRunner& Runner() { return *runner_; }
    // The workspace as the window shows it: the session's, as last reported, with the file and
    // part chosen here (handed to the session with UseWorkspace).
    Workspace& GetWorkspace() { return workspace_; }
    // What the last identification found, as the runner reported it.
    bool HardwareFound() const { return hardwareFound_; }
    // The programmer's code as shown under "Bios Code"; empty until found.
    std::string QorCode() const;
    int PassTotal() const { return passTotal_; }
    // An exchange runs on the session's thread (an identification, an operation, a fuse exchange).
    bool Busy() const { return busy_; }

    // Where Help looks for the user guide; beside the program unless set.
    void SetHelpFile(const QString& path) { helpFile_ = path; }
    const QString& HelpFile() const { return helpFile_; }

    // --- what the session shows
    // Applies the window-state table for `state`.
    void ApplyRunState(RunState state, std::string_view title);
    void ShowCounters(int passTotal, int failTotal);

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
    // Shows the runner's signals on the window.
    void ConnectRunner();
    void ShowIdentified(bool found, const QString& code);
    void ShowBusy(bool busy);
    // The workspace changed here (a file, a part): the session takes it over.
    void UseWorkspace();

    // The one place that decides which controls are usable: the run state of the table, plus
    // Connect and the port box held off while an identification waits.
    void ApplyControls();
    void ShowNotices(const Notices& notices);
    void ShowWorkspaceFields();
    // Loads a file as File > Open does once a name is chosen.
    void LoadFile(const QString& chosen);
    // What a load of `chosen` did, on the fields, the watch, the boxes and the status bar.
    void ShowLoad(const QString& chosen, const LoadReport& report);
    // Where the file dialogs start: the loaded file's folder, else the last one used.
    QString DialogFolder() const;
    void FillRecentMenu();
    // A Recent Files entry: loads it, or takes it off the list when it is gone.
    void OpenRecentFile(const QString& path);
    // The status bar's word that the loaded file changed or vanished.
    void ShowFileChange(FileChange change);
    // Before a pass that sends or compares the buffer: a changed file is offered for loading
    // again, a vanished one is said so. False when the pass must not start: the file was to be
    // loaded again and could not be loaded whole.
    bool CheckLoadedFile();
    // The chosen file's whole path as the File Name field's tooltip and status text.
    void ShowFilePath(const QString& path);

    Dialogs& dialogs_;
    std::unique_ptr<WindowHost> ownHost_;
    std::unique_ptr<PortOpener> ownPorts_;
    WindowHost& host_;
    PortOpener& ports_;
    std::unique_ptr<station::SessionRunner> runner_;
    Workspace workspace_;
    bool hardwareFound_ = false;
    int passTotal_ = 0;
    bool busy_ = false;
    QPointer<QWidget> focusKept_;  // where the focus was when an exchange started
    bool closing_ = false;
    bool boxOpen_ =
        false;  // a box the session waits for is up     // a close waits for the session to end what it runs
    PortBox* portBox_ = nullptr;            // the port box's logic (owned as a child)
    ProductionMenu* production_ = nullptr;  // the Production menu (owned as a child)

    TAboutBox* aboutBox_ = nullptr;
    TEditForm* editForm_ = nullptr;
    TFuseForm* fuseForm_ = nullptr;
    TAdapterForm* adapterForm_ = nullptr;
    QString helpFile_;
    FileWatch* watch_ = nullptr;
    PassDisplay* passDisplay_ = nullptr;  // the result lines and gauge (owned as a child)
    RecentFiles recent_;

    RunState runState_ = RunState::Idle;
    Operation current_ = Operation::Erase;  // the Device command last started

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
