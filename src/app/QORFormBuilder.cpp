// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's widgets and menus, built once; their object names are the form's names, which
// tests find them by.
#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/DeviceMenu.h"
#include "app/Fonts.h"
#include "app/PassDisplay.h"
#include "app/QORForm.h"
#include "device/Catalogue.h"
#include "ops/Operation.h"

namespace kvqor::app {

namespace {

// A hint as the program gives it: the short part as tooltip, the long part in the status bar.
void Hint(QWidget* w, const QString& shortHint, const QString& longHint = {}) {
    // The short part always becomes the tooltip; the long part is for the status bar.
    w->setToolTip(shortHint);
    // An empty long hint falls back to the short one, so a hint given in one part still shows in
    // the status bar.
    w->setStatusTip(longHint.isEmpty() ? shortHint : longHint);
}

// Each panel gets its form name as object name, so tests can find it, and a raised panel frame.
QFrame* Frame(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return f;
}

// Builds a read-only display field sized for `chars` characters. For example, if '0' is 9 pixels
// wide in the field's font, a 10-character field is 90 + 12 = 102 pixels wide.
QLineEdit* Field(QWidget* parent, const char* name, int chars, bool enabled) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setEnabled(enabled);
    // A disabled field takes no focus, so Tab skips it; an enabled one (the Bios Code field) can
    // still be focused and its text selected.
    e->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + 12);
    return e;
}

// Pixel heights passed to FixedPitchFont: the window's text, the three upper result lines, and the
// lower result lines. The run title uses the upper height plus 2.
constexpr int kWindowLineHeight = 17;
constexpr int kUpperResultLineHeight = 20;
constexpr int kLowerResultLineHeight = 16;

}  // namespace

// The panels come first and the grid after. BuildPortPanel dereferences runner_, so this must run
// after the constructor has made the runner.
void TQORForm::BuildWindow() {
    auto* central = new QWidget(this);
    central->setFont(FixedPitchFont(kWindowLineHeight));
    setCentralWidget(central);
    QFrame* counters = BuildCounters(central);
    QFrame* port = BuildPortPanel(central);
    QFrame* run = BuildRunPanel(central);
    QFrame* part = BuildPartPanel(central);

    // A two-by-two grid: counters and port on top, run display and part fields below.
    auto* grid = new QGridLayout(central);
    grid->addWidget(counters, 0, 0);
    grid->addWidget(port, 0, 1);
    grid->addWidget(run, 1, 0);
    grid->addWidget(part, 1, 1);

    // Named so tests can reach the status bar the same way as the controls.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(false);
    // Fixed size: the window is as big as its contents and no bigger.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Top left: the counters.
QFrame* TQORForm::BuildCounters(QWidget* parent) {
    // PassCount and FailCount start empty; FormCreate fills them through ShowCounters.
    auto* counters = Frame(parent, "Panel1");
    PassCount = new QLabel(counters);
    PassCount->setObjectName(QStringLiteral("PassCount"));
    FailCount = new QLabel(counters);
    FailCount->setObjectName(QStringLiteral("FailCount"));
    ResetCount = new QPushButton(QStringLiteral("Reset"), counters);
    ResetCount->setObjectName(QStringLiteral("ResetCount"));
    Hint(ResetCount, QStringLiteral("Reset Status Counter"));
    connect(ResetCount, &QPushButton::clicked, this, &TQORForm::ResetCountClick);
    auto* countersLayout = new QGridLayout(counters);
    countersLayout->addWidget(PassCount, 0, 0);
    countersLayout->addWidget(FailCount, 1, 0);
    countersLayout->addWidget(ResetCount, 0, 1, 2, 1, Qt::AlignVCenter);
    // The first column is as wide as the success label followed by three digits, so counts up to
    // that length do not widen the panel.
    countersLayout->setColumnMinimumWidth(
        0, PassCount->fontMetrics().horizontalAdvance(ToQString(kSuccessLabel) + QStringLiteral("255")));

    return counters;
}

// Top right: port, programmer code, Connect.
QFrame* TQORForm::BuildPortPanel(QWidget* parent) {
    auto* port = Frame(parent, "Panel2");
    // SelectComPort is the box PortBox makes, so it exists only from here on.
    portBox_ = new PortBox(*port, ports_, *runner_);
    SelectComPort = portBox_->Box();
    Hint(SelectComPort, QStringLiteral("Select Comport To Connect"));
    // activated is emitted only for a choice the user makes. setCurrentIndex(-1) in FormCreate
    // therefore does not reach SelectComPortChange.
    connect(SelectComPort, &QComboBox::activated, this, &TQORForm::SelectComPortChange);
    // editingFinished comes both on Enter and when the box loses focus. On Enter, returnPressed is
    // emitted as well, so PortBox hears about one keypress through both connections.
    connect(SelectComPort->lineEdit(), &QLineEdit::editingFinished, this, &TQORForm::SelectComPortTyped);
    connect(SelectComPort->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        portBox_->EnterPressed();
        CheckQOR->setFocus();
    });
    // The lambda reads QOR_Code only when Opening is emitted, so it can be connected before the
    // field is created on the next line.
    connect(portBox_, &PortBox::Opening, this, [this] { QOR_Code->clear(); });
    // Enabled, unlike the part fields, so the programmer code can be focused and copied.
    QOR_Code = Field(port, "QOR_Code", 10, true);
    CheckQOR = new QPushButton(QStringLiteral("Connect"), port);
    CheckQOR->setObjectName(QStringLiteral("CheckQOR"));
    Hint(CheckQOR, QStringLiteral("Check Hardware Connection"));
    connect(CheckQOR, &QPushButton::clicked, this, &TQORForm::CheckQORClick);
    auto* portLayout = new QGridLayout(port);
    portLayout->addWidget(new QLabel(QStringLiteral("Comport "), port), 0, 0);
    portLayout->addWidget(SelectComPort, 0, 1);
    portLayout->addWidget(new QLabel(QStringLiteral("Bios Code"), port), 1, 0);
    portLayout->addWidget(QOR_Code, 1, 1);
    // Connect spans both rows, centred between the port box and the code field.
    portLayout->addWidget(CheckQOR, 0, 2, 2, 1, Qt::AlignVCenter);

    return port;
}

// Bottom left: what runs, its six result lines, the gauge, Run and Stop/Exit.
QFrame* TQORForm::BuildRunPanel(QWidget* parent) {
    auto* run = Frame(parent, "Panel3");
    DisplayCommand = new QLabel(run);
    DisplayCommand->setObjectName(QStringLiteral("DisplayCommand"));
    // The title is bold and two pixels taller than the upper result lines.
    QFont titleFont = FixedPitchFont(kUpperResultLineHeight + 2);
    titleFont.setBold(true);
    DisplayCommand->setFont(titleFont);
    DisplayCommand->setAlignment(Qt::AlignCenter);
    // In a fixed-pitch font, room for 20 characters keeps the panel from growing with a longer
    // command title.
    DisplayCommand->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(QString(20, QLatin1Char('W'))));
    auto* runLayout = new QVBoxLayout(run);
    runLayout->addWidget(DisplayCommand);
    const QFont upper = FixedPitchFont(kUpperResultLineHeight);
    const QFont lower = FixedPitchFont(kLowerResultLineHeight);
    // Indices 0 to 2 get the upper font and the rest the lower one. The object names run
    // DisplayRun1 onward to match the form.
    for (int i = 0; i < kResultLines; ++i) {
        auto* line = new QLabel(run);
        line->setObjectName(QStringLiteral("DisplayRun%1").arg(i + 1));
        // Lines 4 to 6 are the lower steps of the automatic sequence, in a smaller size.
        line->setFont(i < 3 ? upper : lower);
        // A cleared line keeps its full height, so the panel does not shrink between passes.
        line->setMinimumHeight(QFontMetrics(line->font()).height());
        // Session text is shown as typed; markup in it is not rendered.
        line->setTextFormat(Qt::PlainText);
        DisplayRun[static_cast<std::size_t>(i)] = line;
        runLayout->addWidget(line);
    }
    PercentRun = new QProgressBar(run);
    PercentRun->setObjectName(QStringLiteral("PercentRun"));
    // The gauge fill uses the same blue as the title text while a command runs.
    QPalette gauge = PercentRun->palette();
    gauge.setColor(QPalette::Highlight, kBlue);
    PercentRun->setPalette(gauge);
    PercentRun->setVisible(false);
    // Keeps its room while hidden, so the window does not change size with every pass.
    QSizePolicy keep = PercentRun->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    PercentRun->setSizePolicy(keep);
    runLayout->addWidget(PercentRun);
    // PassDisplay takes the result lines and the gauge, so it must be made after both. It times
    // the pass with the host's clock, which is virtual under tests.
    passDisplay_ = new PassDisplay(*this, DisplayRun, *PercentRun, [this] { return host_.Now(); });
    StartRun = new QPushButton(QStringLiteral("Run"), run);
    StartRun->setObjectName(QStringLiteral("StartRun"));
    Hint(StartRun, QStringLiteral("Run Command"));
    connect(StartRun, &QPushButton::clicked, this, &TQORForm::StartRunClick);
    // The button starts as Exit; ApplyControls relabels it Stop for the length of a pass.
    StopRun = new QPushButton(QStringLiteral("Exit"), run);
    StopRun->setObjectName(QStringLiteral("StopRun"));
    Hint(StopRun, QStringLiteral("Stop or Exit Command"));
    connect(StopRun, &QPushButton::clicked, this, &TQORForm::StopRunClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartRun);
    buttons->addWidget(StopRun);
    runLayout->addLayout(buttons);

    return run;
}

// Bottom right: the part and the buffer.
QFrame* TQORForm::BuildPartPanel(QWidget* parent) {
    // Part entries follow DeviceTable's order, so an index from activated is a position in that
    // table.
    auto* part = Frame(parent, "Panel4");
    SelectDevice = new QComboBox(part);
    SelectDevice->setObjectName(QStringLiteral("SelectDevice"));
    // Editable so a part name can be typed. NoInsert keeps typed text out of the list, and without
    // a completer typing is not finished automatically.
    SelectDevice->setEditable(true);
    SelectDevice->setInsertPolicy(QComboBox::NoInsert);
    SelectDevice->setCompleter(nullptr);
    for (const StructureDevice& d : DeviceTable)
        SelectDevice->addItem(ToQString(d.DeviceName));
    SelectDevice->setMinimumContentsLength(10);
    Hint(SelectDevice, QStringLiteral("Select Device To Program"));
    connect(SelectDevice, &QComboBox::activated, this, &TQORForm::SelectDeviceChange);
    // Typing into the box is a change without a chosen entry.
    connect(SelectDevice->lineEdit(), &QLineEdit::textEdited, this, [this] { SelectDeviceChange(-1); });
    // The six part and buffer fields are read-only and disabled; ShowWorkspaceFields sets their
    // text.
    Device_Algo = Field(part, "Device_Algo", 10, false);
    Device_Vpp = Field(part, "Device_Vpp", 10, false);
    Device_End = Field(part, "Device_End", 10, false);
    SelectFileName = Field(part, "SelectFileName", 16, false);
    Buffer_End = Field(part, "Buffer_End", 10, false);
    Buffer_Sum = Field(part, "Buffer_Sum", 10, false);
    auto* partLayout = new QGridLayout(part);
    int row = 0;
    // row is captured by reference, so each call fills the next grid row; after the seven calls it
    // is 7.
    auto addRow = [&](const QString& caption, QWidget* w) {
        partLayout->addWidget(new QLabel(caption, part), row, 0);
        partLayout->addWidget(w, row, 1);
        ++row;
    };
    addRow(QStringLiteral("Device"), SelectDevice);
    addRow(QStringLiteral("Algorithm"), Device_Algo);
    addRow(QStringLiteral("+VPP Volt"), Device_Vpp);
    addRow(QStringLiteral("Device End"), Device_End);
    addRow(QStringLiteral("File Name"), SelectFileName);
    addRow(QStringLiteral("Buffer End"), Buffer_End);
    addRow(QStringLiteral("Checksum"), Buffer_Sum);
    // The empty row below the last field takes the spare height and keeps the fields at the top.
    partLayout->setRowStretch(row, 1);

    return part;
}

void TQORForm::BuildMenus() {
    // Shortcut, status tip and tooltip all come from one hint. A handler that takes no arguments
    // is connected to triggered.
    auto action = [this](const char* name, const QString& caption, const QKeySequence& key,
                         const QString& hint, void (TQORForm::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setStatusTip(hint);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Uses the desktop theme's icon when there is one, else the style's own.
    auto themed = [this](const char* theme, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(fallback));
    };

    File1 = menuBar()->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->menuAction()->setStatusTip(QStringLiteral("Active File Command"));
    FileOpen1 = action("FileOpen1", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O),
                       QStringLiteral("Open Intel-Hex File To Buffer"), &TQORForm::FileOpen1Execute);
    FileOpen1->setIcon(themed("document-open", QStyle::SP_DialogOpenButton));
    FileSave1 = action("FileSave1", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                       QStringLiteral("Save Intel-Hex File From Buffer"), &TQORForm::FileSave1Execute);
    FileSave1->setIcon(themed("document-save", QStyle::SP_DialogSaveButton));
    FileBuffer = action("FileBuffer", QStringLiteral("&Buffer"), QKeySequence(Qt::CTRL | Qt::Key_B),
                        QStringLiteral("Display Hex Data From Buffer"), &TQORForm::FileBufferExecute);
    // Replaces the tooltip the helper set from the hint with a shorter one.
    FileBuffer->setToolTip(QStringLiteral("Display Hex Buffer"));
    FileBuffer->setIcon(themed("document-preview", QStyle::SP_FileDialogContentsView));
    FileExit1 = action("FileExit1", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_X),
                       QStringLiteral("Exit QOR Application"), &TQORForm::FileExit1Execute);
    File1->addAction(FileOpen1);
    File1->addAction(FileSave1);
    File1->addAction(FileBuffer);
    // FillRecentMenu runs here, once RecentFiles1 exists.
    RecentFiles1 = File1->addMenu(QStringLiteral("Recent Files"));
    RecentFiles1->setObjectName(QStringLiteral("RecentFiles1"));
    RecentFiles1->menuAction()->setStatusTip(QStringLiteral("Open A Recently Loaded Intel-Hex File"));
    RecentFiles1->setToolTipsVisible(true);
    FillRecentMenu();
    File1->addSeparator();
    File1->addAction(FileExit1);

    // Built between File and Help, so the menu bar reads File, Device, Help.
    BuildDeviceMenu();

    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    QORHelpItem = action("QORHelpItem", QStringLiteral("QOR &Help"), QKeySequence(Qt::CTRL | Qt::Key_H),
                         QStringLiteral("KV-QOR V3.0 User Help"), &TQORForm::QORHelpItemClick);
    HelpAbout1 =
        action("HelpAbout1", QStringLiteral("&About..."), QKeySequence(Qt::CTRL | Qt::Key_A),
               QStringLiteral("Show Program Information And Version Number"), &TQORForm::HelpAbout1Execute);
    HelpAbout1->setToolTip(QStringLiteral("About"));
    Help1->addAction(QORHelpItem);
    Help1->addAction(HelpAbout1);
}

void TQORForm::BuildDeviceMenu() {
    Operation1 = menuBar()->addMenu(QStringLiteral("Device"));
    Operation1->setObjectName(QStringLiteral("Operation1"));
    Operation1->menuAction()->setStatusTip(QStringLiteral("Active Device Run Command"));
    // Every entry starts disabled. ShowWorkspaceFields enables each by the workspace and the job
    // mode, reading deviceEntries_ by the entry's value.
    for (const DeviceMenuItem& item : kDeviceMenu) {
        auto* a = new QAction(ToQString(InfoOf(item.entry).caption), this);
        a->setObjectName(ToQString(item.objectName));
        a->setStatusTip(ToQString(item.hint));
        a->setEnabled(false);
        if (const std::optional<Operation> op = OperationAt(item.entry)) {
            // An entry with an operation starts it; the operation is copied into the capture. An
            // entry without one opens the fuse dialog through FuseClick.
            connect(a, &QAction::triggered, this, [this, op = *op] { RunDeviceCommand(op); });
        } else {
            connect(a, &QAction::triggered, this, &TQORForm::FuseClick);
        }
        Operation1->addAction(a);
        deviceEntries_[static_cast<std::size_t>(item.entry)] = a;
    }
}

}  // namespace kvqor::app
