// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and its companions: start-up, hints and menus, the window-state table, port and
// part choice, files, the viewer, Help, About, Fuse, and closing.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "WindowFixture.h"
#include "app/AboutBox.h"
#include "app/AdapterForm.h"
#include "app/DeviceMenu.h"
#include "app/EditForm.h"
#include "app/FuseForm.h"
#include "app/Pictures.h"
#include "tests/support/ElfFile.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// Writes `content` to `path`, replacing any earlier file. If the open fails, QVERIFY records the
// failure and returns from this helper only, so nothing is written and the calling test goes on to
// its next step.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Returns the whole file, or an empty array when it cannot be opened. A missing file therefore
// compares equal only to empty content, which the save tests use to tell a kept file from a
// replaced one.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 4096 bytes from 0000h, every byte 55h, in records of 16.
QByteArray File4K() {
    // Builds 256 data records (0x1000 / 16) followed by the end record, each line ending in CR LF
    // as the loader's own fixtures do.
    QByteArray text;
    for (int a = 0; a < 0x1000; a += 16) {
        // Each record is ":10", the address as four uppercase hex digits (0x0FF0 gives "0FF0"),
        // then record type "00".
        QByteArray rec =
            QByteArray(":10") + QByteArray::number(a, 16).rightJustified(4, '0').toUpper() + "00";
        // The checksum covers the count, both address bytes and the data; record type 00 adds
        // nothing. At a = 0x0010 this starts at 0x10 + 0x00 + 0x10 = 0x20.
        int sum = 0x10 + (a >> 8) + (a & 0xFF);
        for (int i = 0; i < 16; ++i) {
            rec += "55";
            sum += 0x55;
        }
        // Two's complement of the low byte. At a = 0x0010 the sum is 0x20 + 16 × 0x55 = 0x570, so
        // the checksum is 0x100 − 0x70 = 0x90. The outer mask turns a low byte of zero into "00"
        // instead of "100".
        rec += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0').toUpper();
        text += rec + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

}  // namespace

// Qt Test runs each private slot as one test, and runs every row of a slot's `_data` table as a
// separate run. Each run gets a fresh WindowFixture through init and cleanup. `dir` is a member of
// the one test object, so files written in one test remain in the folder for later tests.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Rebuilt for every test function and every data row, so scripted answers, opened ports and
    // window state never carry over between tests.
    std::unique_ptr<WindowFixture> f;
    // Created once with the test object and removed with it. Every Path() below points inside it.
    QTemporaryDir dir;
    // Joins a bare file name or relative path such as "fw/f1.hex" onto the temporary folder. The
    // folder itself is not created here.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Types `name` into the port box as a user does; returns the box's text field.
    QLineEdit* TypeIntoPortBox(const QString& name) {
        // Uses the combo box's own line edit, so the typed text reaches the box the same way a
        // user's keys would.
        QLineEdit* edit = f->Box("SelectComPort")->lineEdit();
        // Clearing first makes the typed name replace whatever entry was shown, instead of being
        // appended to it.
        edit->clear();
        // Sends one key event per character. Any handler that reacts to typing therefore sees each
        // step, unlike setEditText.
        QTest::keyClicks(edit, name);
        return edit;
    }

private slots:
    // Qt Test calls this before every test function and before every data row.
    void init() { f = std::make_unique<WindowFixture>(); }
    // Destroying the fixture deletes the main form, and with it the dialogs that are its children,
    // before the next test builds its own.
    void cleanup() { f.reset(); }

    void FiveWindowsInTheirOrderWithTheirCaptions() {
        // Sets up the application as the program's start-up does, so the display name can be
        // checked.
        SetUpApplication();
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("KV-QOR V3.01"));
        // No display name of its own, which the window system would append to every title: the
        // display name follows the application name.
        QApplication::setApplicationName(QStringLiteral("probe"));
        // Qt falls back to the application name when no display name has been set. This shows that
        // SetUpApplication leaves the display name unset.
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("probe"));
        // Restores the application's names for the checks below and for later tests in this run.
        SetUpApplication();
        QCOMPARE(f->Form().objectName(), QStringLiteral("QORForm"));
        QCOMPARE(f->Form().windowTitle(), QStringLiteral("KV-QOR V3.01......Micro Controller Programmer"));
        QStringList order;
        // children() lists only direct children, in the order they were added. The list therefore
        // checks the order in which the four dialogs were created under the main form.
        for (QObject* child : f->Form().children()) {
            if (auto* d = qobject_cast<QDialog*>(child))
                order << d->objectName() + QLatin1Char('=') + d->windowTitle();
        }
        QCOMPARE(order, QStringList({"AboutBox=About KV-QOR Version3.01", "EditForm=Display HEX Buffer",
                                     "FuseForm=Display & Program Fuse Bit",
                                     "AdapterForm=This Device Used With Adapter AT90S8535"}));
        // findChildren searches recursively, so this also covers any dialog nested deeper than a
        // direct child.
        for (QDialog* d : f->Form().findChildren<QDialog*>())
            QVERIFY(!d->isVisible());
    }

    void StartUpValues() {
        // Both counters start at zero. Only a pass or a failure changes them, and ResetCount
        // clears both.
        QCOMPARE(f->Label("PassCount")->text(), QStringLiteral("Success : 0"));
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 0"));
        QCOMPARE(f->Label("DisplayCommand")->text(), QStringLiteral("No Command Select?"));
        // Before the first operation the title keeps the system's text colour.
        QCOMPARE(f->Label("DisplayCommand")->palette().color(QPalette::WindowText),
                 QApplication::palette().color(QPalette::WindowText));
        // The six result lines DisplayRun1 to DisplayRun6 start empty. Line(n) builds each name
        // from its number.
        for (int n = 1; n <= 6; ++n)
            QVERIFY(f->Line(n).isEmpty());
        // isVisibleTo asks whether the gauge would show when the form is shown, which works even
        // though the form itself was never shown.
        QVERIFY(!f->Find<QProgressBar>("PercentRun")->isVisibleTo(&f->Form()));
        QVERIFY(!f->Button("StartRun")->isEnabled());
        QVERIFY(!f->Button("StopRun")->isEnabled());
        QCOMPARE(f->Button("StopRun")->text(), QStringLiteral("Exit"));
        QVERIFY(f->Button("ResetCount")->isEnabled());
        QVERIFY(f->Button("CheckQOR")->isEnabled());
        for (const char* name : {"Device_Algo", "Device_Vpp", "Device_End", "SelectFileName", "Buffer_End",
                                 "Buffer_Sum", "QOR_Code"}) {
            QVERIFY2(f->Edit(name)->text().isEmpty(), name);
        }
        for (const char* name :
             {"Device_Algo", "Device_Vpp", "Device_End", "SelectFileName", "Buffer_End", "Buffer_Sum"}) {
            QVERIFY2(!f->Edit(name)->isEnabled(), name);
        }
        QVERIFY(f->Edit("QOR_Code")->isReadOnly());
        QCOMPARE(f->Box("SelectComPort")->currentIndex(), -1);
        QCOMPARE(f->Box("SelectDevice")->currentIndex(), -1);
        QVERIFY(f->Box("SelectDevice")->currentText().isEmpty());
        // Every Device menu action starts disabled, because no part is chosen yet.
        for (const auto& e : kDeviceMenu) {
            QVERIFY2(!f->Action(std::string(e.objectName).c_str())->isEnabled(), e.objectName.data());
        }
        QCOMPARE(f->Form().focusWidget(), f->Box("SelectComPort"));
        // A form that was never shown reports every child as invisible. The second condition lets
        // this pass both with and without a visible window.
        QVERIFY(f->Form().statusBar()->isVisible() || !f->Form().isVisible());
    }

    void FixedPitchResultLinesWithSmallerLowerHalf() {
        // QFontInfo reports the font that was actually resolved, not the one requested, so this
        // holds only if a fixed-pitch face was found.
        QVERIFY(QFontInfo(f->Label("DisplayRun1")->font()).fixedPitch());
        QVERIFY(QFontInfo(f->Label("DisplayRun6")->font()).fixedPitch());
        QVERIFY(f->Label("DisplayRun4")->font().pixelSize() < f->Label("DisplayRun3")->font().pixelSize());
        QVERIFY(f->Label("DisplayCommand")->font().bold());
    }

    void PortBoxListsComPortsSystemPortsAndTheSimulator() {
        // Com1 to Com4 are always listed, and ttyS0 and ttyS3 do not appear under their own names.
        // Other system names keep their order, and the simulator entry always comes last.
        QCOMPARE(PortBoxItems({"ttyS0", "ttyS3", "ttyUSB0", "ttyACM1"}),
                 QStringList({"Com1", "Com2", "Com3", "Com4", "ttyUSB0", "ttyACM1", "Simulated programmer"}));
        // The list is read again when it opens; the chosen entry stays chosen.
        auto* box = qobject_cast<ListBox*>(f->Box("SelectComPort"));
        // The port box is the program's ListBox subclass, which has the AboutToShowList signal
        // emitted below.
        QVERIFY(box);
        box->setCurrentIndex(1);
        f->ports.systemPorts = QStringList{"ttyUSB7"};
        // activated is the signal that leads to a port being opened. Counting it shows that
        // refilling the list opens nothing.
        QSignalSpy changes(box, &QComboBox::activated);
        // Emitting the signal by hand stands in for the user opening the list.
        emit box->AboutToShowList();
        // The count of 6 is Com1 to Com4, then ttyUSB7, then the simulator entry. ttyUSB0 and
        // ttyACM1 from the earlier call are gone.
        QCOMPARE(box->count(), 6);
        QCOMPARE(box->itemText(4), QStringLiteral("ttyUSB7"));
        // Com2 stays current because it is still in the new list.
        QCOMPARE(box->currentText(), QStringLiteral("Com2"));
        QCOMPARE(changes.count(), 0);
    }

    // In each row the tooltip and the status tip carry the same text.
    void HintsAsTooltipAndStatusText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("status");
        QTest::newRow("Reset") << "ResetCount"
                               << "Reset Status Counter"
                               << "Reset Status Counter";
        QTest::newRow("Port") << "SelectComPort"
                              << "Select Comport To Connect"
                              << "Select Comport To Connect";
        QTest::newRow("Connect") << "CheckQOR"
                                 << "Check Hardware Connection"
                                 << "Check Hardware Connection";
        QTest::newRow("Run") << "StartRun"
                             << "Run Command"
                             << "Run Command";
        QTest::newRow("Stop") << "StopRun"
                              << "Stop or Exit Command"
                              << "Stop or Exit Command";
        QTest::newRow("Device") << "SelectDevice"
                                << "Select Device To Program"
                                << "Select Device To Program";
    }
    void HintsAsTooltipAndStatusText() {
        QFETCH(QString, name);
        QFETCH(QString, tip);
        QFETCH(QString, status);
        // Looks the widget up by object name across the whole form. The row's name must match the
        // widget exactly, or the QVERIFY fails.
        auto* w = f->Form().findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->toolTip(), tip);
        QCOMPARE(w->statusTip(), status);
    }

    // An empty "keys" value means the action has no shortcut. Auto is the one entry with no hint
    // at all.
    void MenuEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Open") << "FileOpen1"
                              << "&Open"
                              << "Ctrl+O"
                              << "Open Intel-Hex File To Buffer";
        QTest::newRow("Save") << "FileSave1"
                              << "&Save"
                              << "Ctrl+S"
                              << "Save Intel-Hex File From Buffer";
        QTest::newRow("Buffer") << "FileBuffer"
                                << "&Buffer"
                                << "Ctrl+B"
                                << "Display Hex Data From Buffer";
        QTest::newRow("Exit") << "FileExit1"
                              << "E&xit"
                              << "Ctrl+X"
                              << "Exit QOR Application";
        QTest::newRow("Erase") << "EraseDevice"
                               << "Erase"
                               << ""
                               << "Erase Device";
        QTest::newRow("Blank") << "BlankDevice"
                               << "Blank"
                               << ""
                               << "Device Data Blank Check";
        QTest::newRow("Program") << "ProgramDevice"
                                 << "Program"
                                 << ""
                                 << "Program Flash on Device From Buffer";
        QTest::newRow("Verify") << "VerifyDevice"
                                << "Verify"
                                << ""
                                << "Verify Flash on Device With Buffer";
        QTest::newRow("Lock1") << "Lock1"
                               << "Lock1"
                               << ""
                               << "Program Lock Bit 1";
        QTest::newRow("Lock2") << "Lock2"
                               << "Lock2"
                               << ""
                               << "Program Lock Bit 1,2";
        QTest::newRow("Lock3") << "Lock3"
                               << "Lock3"
                               << ""
                               << "Program Lock Bit 1,2,3";
        QTest::newRow("Fuse") << "Fuse"
                              << "Fuse"
                              << ""
                              << "Edit & Display Fuse Bit";
        QTest::newRow("Read") << "ReadDevice"
                              << "Read"
                              << ""
                              << "Read Flash From Device To Buffer";
        QTest::newRow("Auto") << "AutoProgram"
                              << "Auto"
                              << ""
                              << "";
        QTest::newRow("Help") << "QORHelpItem"
                              << "QOR &Help"
                              << "Ctrl+H"
                              << "KV-QOR V3.0 User Help";
        QTest::newRow("About") << "HelpAbout1"
                               << "&About..."
                               << "Ctrl+A"
                               << "Show Program Information And Version Number";
    }
    void MenuEntries() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, keys);
        QFETCH(QString, hint);
        QAction* a = f->Form().findChild<QAction*>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        // QKeySequence::toString gives the portable text, such as "Ctrl+O", and an empty string
        // when no shortcut is set.
        QCOMPARE(a->shortcut().toString(), keys);
        QCOMPARE(a->statusTip(), hint);
    }

    void MenusInOrderWithIconsOnFileEntries() {
        QStringList captions;
        // The menu bar's actions are the menus' own actions, in bar order. Their text is the menu
        // caption.
        for (QAction* a : f->Form().menuBar()->actions())
            captions << a->text() + QLatin1Char('=') + a->statusTip();
        // The three specified menus as they are; the Production menu of our own after them.
        QCOMPARE(captions,
                 QStringList({"File=Active File Command", "Device=Active Device Run Command",
                              "Help=Help topics", "Production=Serial numbers and the pass record"}));
        QStringList device;
        // Operation1 is the menu captioned "Device".
        for (QAction* a : f->Menu("Operation1")->actions())
            device << a->text();
        QCOMPARE(device, QStringList({"Erase", "Blank", "Program", "Verify", "Lock1", "Lock2", "Lock3",
                                      "Fuse", "Read", "Auto"}));
        // Only the three File entries that open dialogs are checked for icons.
        for (const char* name : {"FileOpen1", "FileSave1", "FileBuffer"})
            QVERIFY(!f->Action(name)->icon().isNull());
        // The About action's tooltip is set apart from its text "&About...".
        QCOMPARE(f->Action("HelpAbout1")->toolTip(), QStringLiteral("About"));
    }

    // The table, applied by the one function that owns it, read back from the real widgets.
    void WindowStateTable_data() {
        // RunState is carried as an int because the table column needs a type the meta-type system
        // knows.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("run");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("stopCaption");
        QTest::addColumn<bool>("reset");
        // One flag covers six widgets: Connect, the File, Device and Help menus, and the port and
        // device boxes.
        QTest::addColumn<bool>("others");  // Connect, the three menus, the two boxes
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<QColor>("text");
        // The idle title takes the palette's button colour as its background. The other rows use
        // fixed yellow on blue.
        const QColor face = QApplication::palette().color(QPalette::Button);
        QTest::newRow("idle") << int(RunState::Idle) << false << false << "Exit" << true << true
                              << "No Command Select?" << face << QColor(Qt::black);
        QTest::newRow("waiting for Run")
            << int(RunState::WaitingForRun) << true << true << "Exit" << true << false << "  Program Device  "
            << QColor(Qt::yellow) << QColor(Qt::blue);
        QTest::newRow("pass") << int(RunState::Pass) << false << true << "Stop" << false << false
                              << "  Program Device  " << QColor(Qt::yellow) << QColor(Qt::blue);
    }
    void WindowStateTable() {
        QFETCH(int, state);
        QFETCH(bool, run);
        QFETCH(bool, stop);
        QFETCH(QString, stopCaption);
        QFETCH(bool, reset);
        QFETCH(bool, others);
        QFETCH(QString, title);
        QFETCH(QColor, ground);
        QFETCH(QColor, text);
        // Leave idle first so that the idle row shows the colours of an ended operation.
        f->Form().ApplyRunState(RunState::Pass, "  Program Device  ");
        // Applies the row's state directly, without a port or a part, so this checks the table
        // alone.
        f->Form().ApplyRunState(static_cast<RunState>(state), "  Program Device  ");
        QCOMPARE(f->Button("StartRun")->isEnabled(), run);
        QCOMPARE(f->Button("StopRun")->isEnabled(), stop);
        QCOMPARE(f->Button("StopRun")->text(), stopCaption);
        QCOMPARE(f->Button("ResetCount")->isEnabled(), reset);
        // CheckQOR (Connect) follows "others", so it is enabled only when idle.
        QCOMPARE(f->Button("CheckQOR")->isEnabled(), others);
        QCOMPARE(f->Box("SelectComPort")->isEnabled(), others);
        QCOMPARE(f->Box("SelectDevice")->isEnabled(), others);
        // Disabling a menu's menuAction greys out the whole menu in the bar, not only its entries.
        for (const char* menu : {"File1", "Operation1", "Help1"}) {
            QCOMPARE(f->Menu(menu)->menuAction()->isEnabled(), others);
        }
        // Nothing that changes the buffer or opens a window can start under an operation.
        for (const char* a : {"FileOpen1", "FileSave1", "FileBuffer", "QORHelpItem", "HelpAbout1"}) {
            QCOMPARE(f->Action(a)->isEnabled(), others);
        }
        // Exit stays available in every state, so the program can always be closed.
        QVERIFY(f->Action("FileExit1")->isEnabled());
        QLabel* command = f->Label("DisplayCommand");
        QCOMPARE(command->text(), title);
        // Without autoFillBackground, a label does not paint its Window colour, and the yellow
        // ground would not show.
        QVERIFY(command->autoFillBackground());
        QCOMPARE(command->palette().color(QPalette::Window), ground);
        QCOMPARE(command->palette().color(QPalette::WindowText), text);
    }

    void FocusMovesOfTheRunStates() {
        // Coming from idle, waiting for Run puts the focus on Run.
        f->Form().ApplyRunState(RunState::WaitingForRun, "   Erase Device   ");
        QCOMPARE(f->Form().focusWidget(), f->Button("StartRun"));
        f->Form().ApplyRunState(RunState::Pass, "   Erase Device   ");
        // Coming back to waiting after a pass puts the focus on Stop, which then reads Exit. The
        // focus depends on the state that came before, not only on the new one.
        f->Form().ApplyRunState(RunState::WaitingForRun, "   Erase Device   ");
        QCOMPARE(f->Form().focusWidget(), f->Button("StopRun"));
    }

    // The same states, met in a real erase run against a programmer on the virtual clock.
    void StatesDuringARealRun() {
        // The identification runs to its end on the virtual clock before Connect returns.
        f->Connect();
        f->Choose(3);  // AT89C51
        struct Seen {
            bool run, stop, reset, connect, menus;
            QString stopCaption, title, line1;
            bool gauge;
        };
        // Takes a snapshot of the widgets at one instant. The checks come after the run, so a
        // failure does not break off the callbacks scheduled on the clock.
        auto look = [this] {
            return Seen{f->Button("StartRun")->isEnabled(),
                        f->Button("StopRun")->isEnabled(),
                        f->Button("ResetCount")->isEnabled(),
                        f->Button("CheckQOR")->isEnabled(),
                        f->Menu("Operation1")->menuAction()->isEnabled(),
                        f->Button("StopRun")->text(),
                        f->Label("DisplayCommand")->text(),
                        f->Line(1),
                        f->Find<QProgressBar>("PercentRun")->isVisibleTo(&f->Form())};
        };
        std::vector<Seen> seen;
        // The callbacks below are placed relative to now, because Connect has already moved the
        // clock on.
        const Millis t0 = f->clock.Now();
        // Fires while RunDeviceCommand waits for Run. The snapshot is taken before the click, so
        // it records the waiting state.
        f->clock.At(t0 + 100, [&] {
            seen.push_back(look());
            f->Button("StartRun")->click();
        });
        f->clock.At(t0 + 1000, [&] { seen.push_back(look()); });  // the programmer is erasing
        // By 5000 ms the erase is over and Stop reads Exit, so this click ends the operation.
        f->clock.At(t0 + 5000, [&] {
            seen.push_back(look());
            QCOMPARE(f->Form().focusWidget(), f->Button("StopRun"));
            f->Button("StopRun")->click();  // Exit
        });
        // Returns only once the operation has ended. The three scheduled callbacks run inside it,
        // while it waits on the virtual clock.
        f->Form().RunDeviceCommand(Operation::Erase);
        // The fourth snapshot shows the idle window after RunDeviceCommand has returned.
        seen.push_back(look());

        // Exactly four snapshots show that every scheduled callback fired, and that none fired
        // twice.
        QCOMPARE(seen.size(), std::size_t(4));
        // waiting for Run
        QVERIFY(seen[0].run && seen[0].stop && seen[0].reset && !seen[0].connect && !seen[0].menus);
        QCOMPARE(seen[0].stopCaption, QStringLiteral("Exit"));
        QCOMPARE(seen[0].title, QStringLiteral("   Erase Device   "));
        QVERIFY(!seen[0].gauge);
        // during the pass
        QVERIFY(!seen[1].run && seen[1].stop && !seen[1].reset && !seen[1].connect && !seen[1].menus);
        QCOMPARE(seen[1].stopCaption, QStringLiteral("Stop"));
        QCOMPARE(seen[1].line1, QStringLiteral("Erase....."));
        QVERIFY(seen[1].gauge);
        // after the pass: waiting again, its texts and gauge still there
        QVERIFY(seen[2].run && seen[2].stop && seen[2].reset && !seen[2].connect);
        QCOMPARE(seen[2].line1, QStringLiteral("Erase.........Pass"));
        QVERIFY(seen[2].gauge);
        // after Exit: idle, lines emptied
        QVERIFY(!seen[3].run && !seen[3].stop && seen[3].reset && seen[3].connect && seen[3].menus);
        QCOMPARE(seen[3].title, QStringLiteral("No Command Select?"));
        QVERIFY(seen[3].line1.isEmpty() && !seen[3].gauge);
        QCOMPARE(f->Label("PassCount")->text(), QStringLiteral("Success : 1"));
    }

    // Enter (main or keypad) presses the focused button; Esc during a pass presses Stop, whose
    // question follows; Esc while waiting for Run does nothing.
    void KeyboardDrivesRunAndStop() {
        f->Connect();
        f->Choose(3);
        // Sends the key to `to`, or to the form when nothing has focus.
        auto key = [this](QWidget* to, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(to ? to : &f->Form(), k, m);
        };
        const Millis t0 = f->clock.Now();
        QString titleAfterEsc;
        f->clock.At(t0 + 100, [&] {
            // Esc while waiting for Run must change nothing, which the title read straight after
            // it confirms.
            key(f->Form().focusWidget(), Qt::Key_Escape);
            titleAfterEsc = f->Label("DisplayCommand")->text();
            QCOMPARE(f->Form().focusWidget(), f->Button("StartRun"));
            // A keypad Enter counts as Enter and presses the focused Run button.
            key(f->Button("StartRun"), Qt::Key_Enter, Qt::KeypadModifier);
        });
        // Queued now, this answers the Stop question that the Esc at +1000 ms raises. No lets the
        // erase go on.
        f->dialogs.answers.push_back(false);
        f->clock.At(t0 + 1000, [&] { key(f->Form().focusWidget(), Qt::Key_Escape); });
        // By +5000 ms the pass is over and the button reads Exit. Return on it ends the operation,
        // and RunDeviceCommand returns.
        f->clock.At(t0 + 5000, [&] { key(f->Button("StopRun"), Qt::Key_Return); });  // Exit
        f->Form().RunDeviceCommand(Operation::Erase);
        QCOMPARE(titleAfterEsc, QStringLiteral("   Erase Device   "));
        // Exactly one box means the Esc while waiting for Run asked nothing. Only the Esc during
        // the pass did.
        QCOMPARE(f->dialogs.boxes,
                 (std::vector<Box>{{Box::Kind::Question, "Do you want to Stop Command..?"}}));
        QCOMPARE(f->Label("PassCount")->text(), QStringLiteral("Success : 1"));
        QCOMPARE(f->Label("DisplayCommand")->text(), QStringLiteral("No Command Select?"));

        // Idle: Enter on Reset resets.
        key(f->Button("ResetCount"), Qt::Key_Return);
        QCOMPARE(f->Label("PassCount")->text(), QStringLiteral("Success : 0"));
    }

    void FailedPassLeavesItsTextsAndCountsOneFailure() {
        f->Connect();
        f->Choose(0);
        // With the programmer's reply set to NAK, the Blank pass fails.
        f->programmer.singleReply = ctl::NAK;
        // The click is scheduled before RunDeviceCommand, because that call does not return until
        // the operation ends.
        f->ClickAt(f->clock.Now() + 10, "StartRun");
        f->Form().RunDeviceCommand(Operation::Blank);
        QCOMPARE(f->Line(1), QStringLiteral("Blank.........Fail"));
        QCOMPARE(f->Line(2), QStringLiteral("Command......Abort"));
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 1"));
        // A failed pass ends the operation on its own, with no Exit click. The title goes back to
        // idle, and its ground to the palette's button colour.
        QCOMPARE(f->Label("DisplayCommand")->text(), QStringLiteral("No Command Select?"));
        QCOMPARE(f->Label("DisplayCommand")->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
        // The last byte sent after the failure is CAN.
        QCOMPARE(f->programmer.Line().SentBytes().back(), char(ctl::CAN));
        // Reset clears both counters at once.
        f->Button("ResetCount")->click();
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 0"));
    }

    void DeviceCommandBeforeTheProgrammerWasFound() {
        f->Choose(0);
        // Triggering the menu action goes the same way as RunDeviceCommand, and it refuses while
        // no programmer has been found.
        f->Action("EraseDevice")->trigger();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Plain, "Comport Not Connect"}}));
        QCOMPARE(f->Label("DisplayCommand")->text(), QStringLiteral("No Command Select?"));
        // The refusal comes before anything is written to the port.
        QVERIFY(f->programmer.Line().SentBytes().empty());
    }

    // --- port and programmer

    void ChoosingAPortIdentifiesTheProgrammer() {
        // Sets the box as a user choice would, then calls the handler directly, because
        // setCurrentIndex emits no activated signal.
        f->Box("SelectComPort")->setCurrentIndex(0);
        f->Form().SelectComPortChange(0);
        // opened lists every port the test ports were asked to open, in order.
        QCOMPARE(f->ports.opened, QStringList{"Com1"});
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
        QCOMPARE(f->Status(), QStringLiteral("Search Hardware On Com1 OK"));
        QVERIFY(f->Form().HardwareFound());
        // After a successful identification the focus goes to Connect.
        QCOMPARE(f->Form().focusWidget(), f->Button("CheckQOR"));
        QVERIFY(f->dialogs.boxes.empty());
        // Choosing the same port again identifies again on the open line.
        f->Form().SelectComPortChange(0);
        // Choosing the current port again does not reopen it. It identifies again on the line that
        // is already open.
        QCOMPARE(f->ports.opened, QStringList{"Com1"});
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
    }

    void ConnectAndPortBoxWaitWithTheIdentification() {
        bool connectDuring = true, portDuring = true;
        // An absolute time: the fresh fixture's clock is still below 50 ms here, so this fires
        // during Connect's identification.
        f->clock.At(50, [&] {
            connectDuring = f->Button("CheckQOR")->isEnabled();
            portDuring = f->Box("SelectComPort")->isEnabled();
        });
        f->Connect();
        QVERIFY(!connectDuring);
        QVERIFY(!portDuring);
        // Both are enabled again once the identification has ended.
        QVERIFY(f->Button("CheckQOR")->isEnabled());
        QVERIFY(f->Box("SelectComPort")->isEnabled());
    }

    void SilentProgrammerIsNotFound() {
        // The programmer stays silent on identification, so the wait runs out.
        f->programmer.answersIdentification = false;
        f->Connect();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Error, "Hardware Not Found"}}));
        QVERIFY(f->Edit("QOR_Code")->text().isEmpty());
        // When no programmer is found, the status bar falls back to its waiting text.
        QCOMPARE(f->Status(), QStringLiteral("Waiting to Initial Hardware"));
        // The failed identification is closed with a CAN on the line.
        QCOMPARE(f->programmer.Line().SentBytes().back(), char(ctl::CAN));
        // Connect tries again on the same open port.
        f->programmer.answersIdentification = true;
        // The port stays open after the failure, so Connect identifies again without reopening it.
        f->Button("CheckQOR")->click();
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
    }

    void PortThatCannotBeOpenedClearsTheFoundProgrammer() {
        f->Connect();
        QVERIFY(f->Form().HardwareFound());
        // TestPorts has no line registered for Com3, so opening it fails.
        f->Form().SelectComPortChange(2);  // Com3: no such port here
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(f->dialogs.boxes[0].kind, Box::Kind::Error);
        QVERIFY(f->dialogs.boxes[0].text.contains(QStringLiteral("Com3")));
        // The error box carries the port's name and the reason text that opening it gave.
        QVERIFY(f->dialogs.boxes[0].text.contains(QStringLiteral("No such file or directory")));
        // A failed open drops the programmer found on the port before, even though it had been
        // found.
        QVERIFY(!f->Form().HardwareFound());
        QVERIFY(f->Edit("QOR_Code")->text().isEmpty());
        // Device commands refuse again instead of talking to a closed port.
        f->Choose(0);
        f->Form().RunDeviceCommand(Operation::Erase);
        QCOMPARE(f->dialogs.boxes.back(), (Box{Box::Kind::Plain, "Comport Not Connect"}));
    }

    void ConnectWithNoPortOpen() {
        // With no port open, Connect shows the Error "Comport Not Found". Device commands show the
        // Plain "Comport Not Connect" instead.
        f->Button("CheckQOR")->click();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Error, "Comport Not Found"}}));
        QVERIFY(!f->Form().HardwareFound());
    }

    // --- port names typed into the box

    void TypedNameOpensAndIdentifies_data() {
        // Pressing Return and leaving the field must both open the typed name.
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("LeavingTheBox") << false;
    }
    void TypedNameOpensAndIdentifies() {
        QFETCH(bool, enter);
        const QString name = QStringLiteral("/tmp/ttyKVQOR");
        // A name not in the list gets its own line to the same mini programmer.
        f->ports.lines[name] = [this] { return std::make_unique<SharedWire>(f->programmer.Line()); };
        QLineEdit* edit = TypeIntoPortBox(name);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            emit edit->editingFinished();
        // The typed path is opened exactly as it was typed, with no mapping onto a Com entry.
        QCOMPARE(f->ports.opened, QStringList{name});
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
        QCOMPARE(f->Status(), QStringLiteral("Search Hardware On /tmp/ttyKVQOR OK"));
        QCOMPARE(f->Form().focusWidget(), f->Button("CheckQOR"));
        QVERIFY(f->dialogs.boxes.empty());
        // Leaving the box again opens nothing again; the name is offered in the list from now on,
        // before the simulated programmer.
        emit edit->editingFinished();
        QCOMPARE(f->ports.opened.size(), 1);
        QComboBox* box = f->Box("SelectComPort");
        // The typed name is added just before the simulator entry, which stays last.
        QCOMPARE(box->itemText(box->count() - 2), name);
        QCOMPARE(box->itemText(box->count() - 1), kSimulatedProgrammer);
    }

    void TypedNameThatCannotBeOpenedShowsWhyAndClearsTheCode() {
        f->Connect();
        QVERIFY(f->Form().HardwareFound());
        const int entries = f->Box("SelectComPort")->count();
        // With a failure text set, every open attempt fails, and the box shows that text.
        f->ports.failure = QStringLiteral("tcp:bench9:2000: Host not found");
        QTest::keyClick(TypeIntoPortBox(QStringLiteral("tcp:bench9:2000")), Qt::Key_Return);
        // The box text is "Cannot Open <name>", a line break, then the reason.
        QCOMPARE(f->dialogs.boxes,
                 (std::vector<Box>{
                     {Box::Kind::Error, "Cannot Open tcp:bench9:2000\ntcp:bench9:2000: Host not found"}}));
        QVERIFY(f->Edit("QOR_Code")->text().isEmpty());
        QVERIFY(!f->Form().HardwareFound());
        // A name that failed to open is not added to the list.
        QCOMPARE(f->Box("SelectComPort")->count(), entries);  // not offered again
    }

    void TypedNameOfAnEntryChoosesThatEntry() {
        // Typing a name that matches an entry's text chooses that entry, instead of opening a new
        // name.
        QTest::keyClick(TypeIntoPortBox(QStringLiteral("Com1")), Qt::Key_Return);
        QCOMPARE(f->ports.opened, QStringList{"Com1"});
        // Exactly one occurrence of this text in what was sent shows the exchange went out once.
        // Typing the name and choosing the entry did not each send it.
        QCOMPARE(QByteArray::fromStdString(std::string(f->programmer.Line().SentBytes())).count("0D000000"),
                 1);
        QCOMPARE(f->Box("SelectComPort")->currentIndex(), 0);
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
    }

    void PortListShowsWhatTheSystemKnowsOfEachAdapter() {
        // Each SystemPort carries a name, a description, a serial and a stable path. ttyS0 is
        // still shown as Com1.
        f->ports.details = {
            SystemPort{"ttyS0", "", "", ""},
            SystemPort{"ttyUSB0", "FT232R USB UART", "A10KZ3P1",
                       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3P1-if00-port0"},
            SystemPort{"ttyACM0", "", "", ""},
        };
        QComboBox* box = f->Box("SelectComPort");
        emit qobject_cast<ListBox*>(box)->AboutToShowList();
        QStringList texts, names;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
            // An entry's item data holds the name to open. Its text may describe the adapter
            // instead.
            names << box->itemData(i).toString();
        }
        // The adapter with details gets its description and serial in its text, and its stable
        // by-id path as an entry of its own, right after it.
        QCOMPARE(texts,
                 QStringList({"Com1", "Com2", "Com3", "Com4", "ttyUSB0  (FT232R USB UART, serial A10KZ3P1)",
                              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3P1-if00-port0", "ttyACM0",
                              "Simulated programmer"}));
        QCOMPARE(names[4], QStringLiteral("ttyUSB0"));
        // Choosing the described entry opens the port by its name.
        f->ports.lines[QStringLiteral("ttyUSB0")] = [this] {
            return std::make_unique<SharedWire>(f->programmer.Line());
        };
        box->setCurrentIndex(4);
        // Choosing the described entry opens the bare name stored in its data, not the text shown.
        f->Form().SelectComPortChange(4);
        QCOMPARE(f->ports.opened, QStringList{"ttyUSB0"});
        QCOMPARE(f->Status(), QStringLiteral("Search Hardware On ttyUSB0 OK"));
    }

    void NoEntryChosenOnlyMovesTheFocus() {
        // An index of −1 means no entry is chosen: nothing is opened, and only the focus moves.
        f->Form().SelectComPortChange(-1);
        QVERIFY(f->ports.opened.isEmpty());
        QCOMPARE(f->Form().focusWidget(), f->Button("CheckQOR"));
    }

    // --- part and buffer

    void ChoosingAPartFillsItsFieldsAndMenu() {
        // Catalogue index 8 is AT89S53.
        f->Choose(8);  // AT89S53
        QCOMPARE(f->Edit("Device_Algo")->text(), QStringLiteral("89SXXXX"));
        QCOMPARE(f->Edit("Device_Vpp")->text(), QStringLiteral("+12V"));
        QCOMPARE(f->Edit("Device_End")->text(), QStringLiteral("2FFFH"));
        QCOMPARE(f->Edit("Buffer_Sum")->text(), QStringLiteral("0000H"));
        // These operations need no buffer contents, so choosing the part alone enables them.
        for (const char* on :
             {"EraseDevice", "BlankDevice", "ReadDevice", "Lock1", "Lock2", "Lock3", "Fuse"}) {
            QVERIFY2(f->Action(on)->isEnabled(), on);
        }
        // Nothing in the buffer yet: nothing to program.
        for (const char* off : {"ProgramDevice", "VerifyDevice", "AutoProgram"})
            QVERIFY2(!f->Action(off)->isEnabled(), off);
        QCOMPARE(f->Form().focusWidget(), f->Button("CheckQOR"));
        // Index 1, AT89C2051, has no third lock bit and no fuses. Its menu disables both.
        f->Choose(1);  // AT89C2051
        QVERIFY(!f->Action("Lock3")->isEnabled());
        QVERIFY(!f->Action("Fuse")->isEnabled());
        // No dialog was shown for either part. Only the AT90S8535 brings up the adapter prompt.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    void AdapterPromptForTheAT90S8535() {
        // Index 11 is AT90S8535.
        f->Choose(11);
        QCOMPARE(f->dialogs.shown, QStringList{"AdapterForm"});
        QCOMPARE(f->dialogs.shownTitles, QStringList{"This Device Used With Adapter AT90S8535"});
        // The prompt is shown each time the part is chosen, not only the first time.
        f->Choose(11);  // again: shown again
        QCOMPARE(f->dialogs.shown.size(), 2);
        auto* adapter = f->forms.AdapterForm;
        // Both pictures have the sizes of the program's own constants.
        QCOMPARE(adapter->findChild<QLabel*>("Image1")->pixmap().size(), kAdapterBoardSize);
        QCOMPARE(adapter->findChild<QLabel*>("Image2")->pixmap().size(), kProgrammerWithAdapterSize);
        QCOMPARE(adapter->findChild<QLabel*>("Label1")->text(), QStringLiteral("Insert Adapter"));
        QCOMPARE(adapter->findChild<QLabel*>("Label2")->text(), QStringLiteral("AT90S8535"));
        QVERIFY(adapter->findChild<QLabel*>("Label1")->font().bold());
        QCOMPARE(AdapterBoardPicture().format(), QImage::Format_RGB888);
        // OK closes it.
        adapter->show();
        adapter->findChild<QPushButton*>("OKAdapter")->click();
        QVERIFY(!adapter->isVisible());
    }

    void FileOpenedAfterThePartEnablesProgramming() {
        WriteFile(Path("blink.hex"), File4K());
        // Index 2, AT89C4051, ends at 0FFFh, so the 4K file fits without a warning.
        f->Choose(2);  // AT89C4051, end 0FFFh
        f->dialogs.openNames.push_back(Path("blink.hex"));
        f->Action("FileOpen1")->trigger();
        // filters records the filter string passed to each file dialog.
        QCOMPARE(f->dialogs.filters, QStringList{kOpenFilter});
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("blink.hex"));
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("0FFFH"));
        // The field shows the sum's low 16 bits: 4096 × 55h = 55000h reads 5000H.
        QCOMPARE(f->Edit("Buffer_Sum")->text(), QStringLiteral("5000H"));  // 4096 x 55h
        // With both a part and a buffer, the operations that need data are enabled.
        for (const char* on : {"ProgramDevice", "VerifyDevice", "AutoProgram"})
            QVERIFY2(f->Action(on)->isEnabled(), on);
        QVERIFY(f->dialogs.boxes.empty());
        // After loading a file, the focus goes to ResetCount.
        QCOMPARE(f->Form().focusWidget(), f->Button("ResetCount"));

        // The narrow field shows the whole path on hovering.
        auto* name = f->Edit("SelectFileName");
        QCOMPARE(name->toolTip(), QFileInfo(Path("blink.hex")).absoluteFilePath());
        // Sending the Enter event stands in for the pointer moving onto the field, which puts the
        // full path in the status bar.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(name, &enter);
        QCOMPARE(f->Status(), QFileInfo(Path("blink.hex")).absoluteFilePath());
    }

    // The status bar tells at once when the loaded file changes on disk, also after a build tool
    // replaced it by renaming a new file over it, and when it is gone.
    void LoadedFileIsWatched() {
        const QString path = Path("blink.hex");
        WriteFile(path, File4K());
        f->dialogs.openNames.push_back(path);
        f->Form().FileOpen1Execute();
        // Clearing the message makes the QTRY below wait for a new notice.
        f->Form().statusBar()->clearMessage();

        // Writing a temporary file and renaming it over the loaded one replaces the file on disk.
        // The watch must follow the new file, not the one that was replaced.
        WriteFile(Path("blink.tmp"), File4K() + "\r\n");
        QVERIFY(std::rename(qPrintable(Path("blink.tmp")), qPrintable(path)) == 0);
        // QTRY_COMPARE keeps the event loop running until the text matches or its timeout passes,
        // because the change notice arrives through events.
        QTRY_COMPARE(f->Status(), QStringLiteral("blink.hex changed on disk"));

        f->Form().statusBar()->clearMessage();
        // A second change, now to the file that was renamed in, shows the watch moved onto it.
        WriteFile(path, ":00000001FF\r\n");  // in place, into the file renamed in
        QTRY_COMPARE(f->Status(), QStringLiteral("blink.hex changed on disk"));

        f->Form().statusBar()->clearMessage();
        // Removing the file brings a notice of its own. The buffer keeps what was loaded, and no
        // box is shown.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(f->Status(),
                     QStringLiteral("blink.hex is no longer on disk; the buffer keeps it as loaded"));
        QVERIFY(f->dialogs.boxes.empty());
    }

    // Recent Files: newest first, each file once, at most eight, the whole path as hint; an entry
    // whose file is gone goes with a box. The dialogs start in the loaded file's folder.
    void RecentFilesAndWhereTheDialogsStart() {
        // Recent files persist in QSettings under the application name "kvqor". Clearing them
        // first makes the list start empty.
        QSettings(QStringLiteral("kvqor"), QStringLiteral("kvqor")).clear();
        // The fixture built by init has already read the old settings, so a new one is built after
        // the clear.
        f = std::make_unique<WindowFixture>();
        QMenu* recent = f->Menu("RecentFiles1");
        QVERIFY(recent && recent->actions().isEmpty());
        const QStringList fileActions = [this] {
            QStringList names;
            for (QAction* a : f->Menu("File1")->actions())
                names << (a->menu() ? a->menu()->objectName() : a->objectName());
            return names;
        }();
        QCOMPARE(fileActions,
                 QStringList({"FileOpen1", "FileSave1", "FileBuffer", "RecentFiles1", "", "FileExit1"}));

        QDir(dir.path()).mkdir(QStringLiteral("fw"));
        // absoluteFilePath keeps the "%1" placeholder, and arg then puts the number in, so path(3)
        // ends in "fw/f3.hex".
        auto path = [this](int n) { return QFileInfo(Path("fw/f%1.hex")).absoluteFilePath().arg(n); };
        // Nine files are opened, one more than the limit of eight, so f0 falls off the list.
        for (int n = 0; n < 9; ++n) {
            WriteFile(path(n), ":0100000011EE\r\n");
            f->dialogs.openNames.push_back(path(n));
            f->Form().FileOpen1Execute();
        }
        // The first dialog opened with nothing loaded and got an empty folder. Each dialog after
        // it started in the fw folder.
        QCOMPARE(f->dialogs.folders.first(), QString());  // nothing loaded, no folder used yet
        QCOMPARE(f->dialogs.folders.last(), QFileInfo(path(0)).absolutePath());
        f->dialogs.openNames.push_back(path(3));
        // Opening f3 again moves it to the top and leaves no duplicate entry.
        f->Form().FileOpen1Execute();  // again: to the top, not twice
        auto shown = [recent] {
            QStringList paths;
            for (QAction* a : recent->actions())
                paths << a->toolTip();
            return paths;
        };
        QCOMPARE(shown(),
                 QStringList({path(3), path(8), path(7), path(6), path(5), path(4), path(2), path(1)}));
        // The text is an accelerator number and the bare file name. The full path goes into the
        // tooltip and the status tip.
        QCOMPARE(recent->actions().first()->text(), QStringLiteral("&1 f3.hex"));
        QCOMPARE(recent->actions().first()->statusTip(), path(3));

        // Triggering an entry loads its file and moves it to the top.
        recent->actions()[1]->trigger();
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("f8.hex"));
        QCOMPARE(shown().first(), path(8));

        QVERIFY(QFile::remove(path(5)));
        // Index 4 is f5 at this point, in the list f8, f3, f7, f6, f5.
        recent->actions()[4]->trigger();
        QCOMPARE(f->dialogs.boxes,
                 (std::vector<Box>{
                     {Box::Kind::Error, path(5) + " is no longer there; it was taken off the list"}}));
        // The missing entry is removed, and the rest keep their order.
        QCOMPARE(shown(), QStringList({path(8), path(3), path(7), path(6), path(4), path(2), path(1)}));
        // The failed entry leaves the buffer as it was, still holding f8.
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("f8.hex"));

        // Remembered for the next start.
        f = std::make_unique<WindowFixture>();
        QCOMPARE(f->Menu("RecentFiles1")->actions().size(), 7);
        // No save name is queued, so the scripted dialog returns as cancelled.
        f->Form().FileSave1Execute();  // cancelled; started in the last folder used
        // The new fixture's first dialog starts in the remembered folder, not an empty one.
        QCOMPARE(f->dialogs.folders, QStringList{QFileInfo(path(0)).absolutePath()});
    }

    // A file dropped on the window loads as Open does; not while a command runs.
    void DroppedFileLoads() {
        WriteFile(Path("drop.hex"), File4K());
        WriteFile(Path("late.hex"), ":0100000011EE\r\n");
        // Sends a drag-enter and then a drop, both synchronously. It returns whether the form
        // accepted the drag.
        auto drop = [this](const QString& file) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // The drop is sent even when the enter is refused. The form must then still ignore it
            // while a command runs.
            QCoreApplication::sendEvent(&f->Form(), &enter);
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&f->Form(), &event);
            return enter.isAccepted();
        };
        QVERIFY(drop(Path("drop.hex")));
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("drop.hex"));
        QCOMPARE(f->Edit("Buffer_Sum")->text(), QStringLiteral("5000H"));

        f->Connect();
        f->Choose(3);
        f->ClickAt(f->clock.Now() + 10, "StartRun");
        // Dropped at +500 ms, while the erase pass is running.
        f->clock.At(f->clock.Now() + 500, [&] { drop(Path("late.hex")); });
        // By +5000 ms the erase is over and the button reads Exit, so this ends the operation and
        // RunDeviceCommand returns.
        f->ClickAt(f->clock.Now() + 5000, "StopRun");
        f->Form().RunDeviceCommand(Operation::Erase);
        // The late file was refused: the name and the sum still belong to drop.hex.
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("drop.hex"));
        QCOMPARE(f->Edit("Buffer_Sum")->text(), QStringLiteral("5000H"));
        QCOMPARE(f->Status(), QStringLiteral("A file cannot be loaded while a command runs"));
    }

    void FileOpenedBeforeThePartAndTheOverEndWarning() {
        WriteFile(Path("big.hex"), File4K());
        f->dialogs.openNames.push_back(Path("big.hex"));
        f->Form().FileOpen1Execute();
        // A loaded file without a part enables nothing, because Program needs both.
        QVERIFY(!f->Action("ProgramDevice")->isEnabled());  // no part yet
        f->Choose(1);                                       // AT89C2051 ends at 07FFh, the file at 0FFFh
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Warning, "End Buffer Over End Device"}}));
        // Only bytes up to the part's end count: 2048 × 55h = 2A800h reads A800H.
        QCOMPARE(f->Edit("Buffer_Sum")->text(), QStringLiteral("A800H"));  // 2048 x 55h
        // Programming is allowed after the warning, using the part's share of the buffer.
        QVERIFY(f->Action("ProgramDevice")->isEnabled());
        f->Choose(3);  // AT89C51 ends at 0FFFh: no warning
        // Still one box: the file fits AT89C51, so no second warning is given.
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));
    }

    // Data past the part's end ahead of data inside it: Buffer_End names the last record in file
    // order, the warning goes by the highest byte, in every format.
    void DataPastThePartAheadOfLowerDataWarns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("bufferEnd");
        // Sixteen bytes for above the part's end, and sixteen for inside it.
        const QByteArray high16(16, char(0xAA));
        const QByteArray low16(16, char(0x55));
        // Converts a byte array into the byte vector that ElfFile takes.
        auto bytes = [](const QByteArray& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); };
        // Two segments in this order: sixteen AAh bytes at 1000h first, then sixteen 55h bytes at
        // 0000h.
        const std::string elf = kvqor::test::ElfFile({{0x1000, bytes(high16)}, {0x0000, bytes(low16)}});
        // The record at 1000h comes first, so the last record in file order covers 0000h to 000Fh.
        QTest::newRow("Intel HEX") << "high.hex"
                                   << QByteArray(
                                          ":10100000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA40\r\n"
                                          ":1000000055555555555555555555555555555555A0\r\n"
                                          ":00000001FF\r\n")
                                   << "000FH";
        // S1 records with the same two addresses in the same order, followed by an S9 end record.
        QTest::newRow("S-record") << "high.s19"
                                  << QByteArray(
                                         "S1131000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA3C\r\n"
                                         "S1130000555555555555555555555555555555559C\r\n"
                                         "S9030000FC\r\n")
                                  << "000FH";
        // For ELF the expected Buffer_End is 100FH.
        QTest::newRow("ELF") << "high.elf" << QByteArray(elf.data(), static_cast<qsizetype>(elf.size()))
                             << "100FH";
        // A binary image loads from 0000h, so 1010h bytes end at 100Fh.
        QTest::newRow("binary") << "high.bin" << QByteArray(0x1010, char(0x01)) << "100FH";
    }
    void DataPastThePartAheadOfLowerDataWarns() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, bufferEnd);
        WriteFile(Path(qPrintable(name)), content);
        // The part is chosen first, so the warning comes at load time.
        f->Choose(1);  // AT89C2051 ends at 07FFh
        f->dialogs.openNames.push_back(Path(qPrintable(name)));
        f->Form().FileOpen1Execute();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Warning, "End Buffer Over End Device"}}));
        // Buffer_End follows the row's expected value, which is 000FH for the two text formats.
        QCOMPARE(f->Edit("Buffer_End")->text(), bufferEnd);
        // AT89C55WD holds everything up to 100Fh. Choosing AT89C2051 again warns a second time.
        f->Choose(6);  // AT89C55WD ends at 4FFFh: no warning
        f->Choose(1);
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(2));
    }

    void TypingIntoTheDeviceBoxKeepsThePart() {
        f->Choose(3);
        // Typing into the device box's editor changes its text but not the chosen part.
        QTest::keyClicks(f->Box("SelectDevice")->lineEdit(), "x");
        QCOMPARE(f->Edit("Device_End")->text(), QStringLiteral("0FFFH"));
        // The workspace still names the part chosen through the index.
        QCOMPARE(f->Form().GetWorkspace().CurName(), std::string("AT89C51"));
    }

    void BadFilesAreReported() {
        // The scripted dialog returns a path that does not exist.
        f->dialogs.openNames.push_back(Path("missing.hex"));
        f->Form().FileOpen1Execute();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Error, "Open File Error!!!"}}));
        // The name field shows the chosen file even though opening it failed, and no sum is shown.
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("missing.hex"));
        QVERIFY(f->Edit("Buffer_Sum")->text().isEmpty());

        // A junk line between two valid records stops the load there. The record at 0010h is never
        // read.
        WriteFile(Path("cut.hex"), ":0400000001020304F2\r\n junk\r\n:0400100005060708D2\r\n");
        f->dialogs.openNames.push_back(Path("cut.hex"));
        f->Form().FileOpen1Execute();
        QCOMPARE(f->dialogs.boxes.back(), (Box{Box::Kind::Error, "Format Intel-Hex...Error"}));
        // The first record covers 0000h to 0003h, and that is what stays loaded.
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("0003H"));
    }

    void WrongChecksumsAreCountedInTheStatusBar() {
        // Checksums F0 and EC are each off from their records' sums: 0x12 for the second record
        // needs EEh. Both records still load.
        WriteFile(Path("sums.hex"), ":0400000001020304F0\r\n:0400040001020304EC\r\n:00000001FF\r\n");
        f->dialogs.openNames.push_back(Path("sums.hex"));
        f->Form().FileOpen1Execute();
        QVERIFY(f->dialogs.boxes.empty());
        // Wrong checksums are counted in the status bar and do not open a box.
        QCOMPARE(f->Status(), QStringLiteral("2 Records With Wrong Checksum"));
        // Both four-byte records loaded, so the end is 0007h.
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("0007H"));
    }

    // A file cut short, as head -c leaves it: the fragment of a record is not loaded over code, and
    // the missing end record is said; so is a file cut at a line end.
    void CutFilesAreSaidInTheStatusBar() {
        // The file stops partway through a second record, with no end record.
        WriteFile(Path("cut.hex"), ":0400000001020304F2\r\n:0E00B");
        f->dialogs.openNames.push_back(Path("cut.hex"));
        f->Form().FileOpen1Execute();
        QVERIFY(f->dialogs.boxes.empty());
        // Both notes are joined with "; " in a single status message.
        QCOMPARE(f->Status(),
                 QStringLiteral("1 Record Cut Short, Not Loaded; No End Record, File May Be Cut Short"));
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("0003H"));
        // The fragment named address 00B0h. The byte there keeps FFh, the value a load gives the
        // unfilled buffer.
        QCOMPARE(f->Form().GetWorkspace().Buffer.HexBuffer[0x00B0], std::uint8_t(0xFF));

        // Complete lines with no end record give only the second note.
        WriteFile(Path("lines.hex"), ":0400000001020304F2\r\n");
        f->dialogs.openNames.push_back(Path("lines.hex"));
        f->Form().FileOpen1Execute();
        QVERIFY(f->dialogs.boxes.empty());
        QCOMPARE(f->Status(), QStringLiteral("No End Record, File May Be Cut Short"));
    }

    void SaveAsksBeforeReplacingAFile() {
        // AT89C1051 holds 400h bytes, which is 64 records of 16.
        f->Choose(0);  // AT89C1051: 64 records
        f->dialogs.saveNames.push_back(Path("out.hex"));
        f->Form().FileSave1Execute();
        QCOMPARE(f->dialogs.filters, QStringList{kSaveFilter});
        QVERIFY(f->dialogs.boxes.empty());
        const QByteArray written = ReadFile(Path("out.hex"));
        // 64 data records plus the end record make 65 line ends.
        QCOMPARE(written.count("\r\n"), 65);
        QVERIFY(written.endsWith(":00000001FF\r\n"));
        QCOMPARE(f->Form().focusWidget(), f->Button("ResetCount"));

        // The existing file's content is not a hex file, so any overwrite would be clear to see.
        WriteFile(Path("keep.hex"), "precious");
        f->dialogs.saveNames.push_back(Path("keep.hex"));
        // No to the question leaves the file untouched.
        f->dialogs.answers.push_back(false);
        f->Form().FileSave1Execute();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Question, "Do you want to overwrite?"}}));
        QCOMPARE(ReadFile(Path("keep.hex")), QByteArray("precious"));

        f->dialogs.saveNames.push_back(Path("keep.hex"));
        f->dialogs.answers.push_back(true);
        f->Form().FileSave1Execute();
        // Yes replaces it with exactly what the first save wrote.
        QCOMPARE(ReadFile(Path("keep.hex")), written);

        // Cancelled dialog: nothing written, nothing asked.
        f->Form().FileSave1Execute();
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(2));
    }

    void SaveIntoAFolderThatIsNotThereIsReported() {
        f->dialogs.saveNames.push_back(Path("no/such/dir/out.hex"));
        // Writing under folders that do not exist fails, and the error is shown in a box.
        f->Form().FileSave1Execute();
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(f->dialogs.boxes[0].kind, Box::Kind::Error);
        // The box text starts with the fixed caption. The rest of it is not checked.
        QVERIFY(f->dialogs.boxes[0].text.startsWith(QStringLiteral("Save File Error!!!")));
    }

    void ViewerIsRebuiltAtEveryOpening() {
        // Each opening builds the viewer's text anew from the current buffer.
        f->Action("FileBuffer")->trigger();
        QCOMPARE(f->dialogs.shown, QStringList{"EditForm"});
        QCOMPARE(f->dialogs.shownTitles, QStringList{"Display Hex Buffer"});
        QStringList rows = f->dialogs.viewerTexts[0].split(QLatin1Char('\n'));
        // 32 rows of 16 bytes cover 512 bytes, 0000h to 01FFh.
        QCOMPARE(rows.size(), 32);  // 0000h to 01F0h before anything was loaded
        QCOMPARE(rows[0],
                 QStringLiteral("0000 : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................"));
        QCOMPARE(f->Form().focusWidget(), f->Button("ResetCount"));

        // One record of four bytes at 0120h.
        WriteFile(Path("hi.hex"), ":0401200048690041CF\r\n");
        f->dialogs.openNames.push_back(Path("hi.hex"));
        f->Form().FileOpen1Execute();
        f->Form().FileBufferExecute();
        rows = f->dialogs.viewerTexts[1].split(QLatin1Char('\n'));
        // The rows run from 0000h to 0120h: 120h / 16 = 18 rows before it, plus that row, gives
        // 19.
        QCOMPARE(rows.size(), 19);  // up to the last record's end, 0123h
        // Bytes past the loaded data read FFh, and bytes that are not printable show as dots in
        // the character column.
        QCOMPARE(rows[18],
                 QStringLiteral("0120 : 48 69 00 41 FF FF FF FF FF FF FF FF FF FF FF FF   Hi.A............"));
        auto* text = f->forms.EditForm->TextDisplay();
        QVERIFY(text->isReadOnly());
        QVERIFY(QFontInfo(text->font()).fixedPitch());
        // The viewer keeps a fixed size.
        QCOMPARE(f->forms.EditForm->size(), QSize(705, 435));

        // "ASCII" starts where the character column starts on screen.
        QTextCursor at(text->document());
        // Puts the cursor kCharacterColumn characters into the first row, where that row's
        // character column begins.
        at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, kCharacterColumn);
        QCOMPARE(text->toPlainText().mid(kCharacterColumn, 4), QStringLiteral("...."));
        // Maps the cursor's on-screen x from the viewport to the dialog, the same coordinates as
        // Label3's position.
        const int column = text->viewport()->mapTo(f->forms.EditForm, text->cursorRect(at).topLeft()).x();
        // A difference of one pixel is allowed for rounding between the font metrics and the
        // label's placement.
        QVERIFY2(std::abs(f->forms.EditForm->findChild<QLabel*>("Label3")->x() - column) <= 1,
                 qPrintable(QStringLiteral("%1 vs %2")
                                .arg(f->forms.EditForm->findChild<QLabel*>("Label3")->x())
                                .arg(column)));
    }

    // --- help, about, fuse

    void HelpOpensTheGuideBesideTheProgram() {
        // By default the guide is looked for next to the executable.
        QCOMPARE(f->Form().HelpFile(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/QORWIN1.html"));
        f->Form().SetHelpFile(Path("QORWIN1.html"));
        // The file is not there yet, so a box names the path and no viewer is asked for.
        f->Form().QORHelpItemClick();  // not there
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(f->dialogs.boxes[0].kind, Box::Kind::Error);
        QVERIFY(f->dialogs.boxes[0].text.contains(Path("QORWIN1.html")));
        QVERIFY(f->dialogs.viewerPaths.isEmpty());

        WriteFile(Path("QORWIN1.html"), "<html></html>");
        // Once the file exists, the viewer is called with its path and no box is added.
        f->Action("QORHelpItem")->trigger();
        QCOMPARE(f->dialogs.viewerPaths, QStringList{Path("QORWIN1.html")});
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));

        // When the viewer cannot be started, a second box mentions the viewer.
        f->dialogs.viewerWorks = false;
        f->Form().QORHelpItemClick();
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(2));
        QVERIFY(f->dialogs.boxes[1].text.contains(QStringLiteral("viewer")));
    }

    void GuideShipsBesideTheProgram() {
        // The build puts the guide beside kvqor; its source must be a real page.
        const QByteArray guide = ReadFile(QStringLiteral(KVQOR_HELP_SOURCE));
        QVERIFY(guide.contains("<title>KV-QOR V3.01 User Help</title>"));
        QVERIFY(guide.contains("Simulated programmer"));
    }

    void AboutReturnsTheFocusToReset() {
        // Opening About records the dialog and returns the focus to ResetCount.
        f->Action("HelpAbout1")->trigger();
        QCOMPARE(f->dialogs.shown, QStringList{"AboutBox"});
        QCOMPARE(f->Form().focusWidget(), f->Button("ResetCount"));
        auto* ok = f->forms.AboutBox->findChild<QPushButton*>("OKButton");
        QVERIFY(ok->isDefault());
        QVERIFY(!f->forms.AboutBox->findChild<QLabel*>("ProgramIcon")->pixmap().isNull());
    }

    void FuseNeedsTheProgrammerAndAPartWithFuses() {
        f->Choose(8);  // AT89S53 has fuses
        // With no programmer found yet, Fuse refuses even for a part that has fuses.
        f->Form().FuseClick();
        QCOMPARE(f->dialogs.boxes, (std::vector<Box>{{Box::Kind::Plain, "Comport Not Connect"}}));
        f->Connect();
        f->Form().FuseClick();
        // Once connected, the same part opens the fuse window.
        QCOMPARE(f->dialogs.shown, QStringList{"FuseForm"});
        f->Choose(3);  // AT89C51 has none
        f->Form().FuseClick();
        // A part without fuses is refused with its own box, even while connected.
        QCOMPARE(f->dialogs.boxes.back(), (Box{Box::Kind::Plain, "Not Fuse on Device"}));
        QCOMPARE(f->Form().focusWidget(), f->Button("ResetCount"));
    }

    // --- closing

    void ClosingDuringAPassEndsTheCommandFirst() {
        f->Form().show();
        f->Connect();
        f->Choose(3);
        // The programmer answers only after 10 s, so at +3000 ms the erase is still waiting.
        f->programmer.replyAfterMs = 10000;
        f->ClickAt(f->clock.Now() + 10, "StartRun");
        // The close comes during the wait. The form must end the pass before it goes.
        f->clock.At(f->clock.Now() + 3000, [this] { f->Form().close(); });
        f->Form().RunDeviceCommand(Operation::Erase);
        // The wait ended as a confirmed stop would, without asking; CAN went out; then it closed.
        QVERIFY(!f->dialogs.unanswered);
        // The wait ends as a time-out, counts as one failure, and sends CAN.
        QCOMPARE(f->Line(1), QStringLiteral("Erase.....Time-Out"));
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 1"));
        QCOMPARE(f->programmer.Line().SentBytes().back(), char(ctl::CAN));
        QVERIFY(!f->Form().isVisible());
    }

    void ACloseUnderABoxOfARunningCommandWaitsForIt() {
        f->Form().show();
        f->Choose(0);
        bool openUnderBox = false;
        // Runs when a message box comes up. It clears itself first so that it fires only once,
        // then tries to close the form underneath the box.
        f->dialogs.onMessage = [this, &openUnderBox] {
            f->dialogs.onMessage = nullptr;
            f->Form().close();
            // While the box is up, the close is held, and the form stays visible.
            openUnderBox = f->Form().isVisible();
        };
        f->Action("EraseDevice")->trigger();  // refused with a box: no programmer found yet
        QVERIFY(openUnderBox);
        // Once the refused command has returned, the held close takes effect.
        QVERIFY(!f->Form().isVisible());
        QVERIFY(f->programmer.Line().SentBytes().empty());
    }

    void ClosingWhileWaitingForRunLeavesQuietly() {
        f->Form().show();
        f->Connect();
        f->Choose(3);
        // Clearing the log makes anything sent after this point visible to the check below.
        f->programmer.Line().ClearLog();
        f->clock.At(f->clock.Now() + 10, [this] { f->Form().close(); });
        f->Form().RunDeviceCommand(Operation::Erase);
        // Closing while waiting for Run sends nothing and counts no failure.
        QVERIFY(f->programmer.Line().SentBytes().empty());
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 0"));
        QVERIFY(!f->Form().isVisible());
    }

    void ClosingDuringTheIdentificationCutsItShort() {
        f->Form().show();
        // 5 ms into the fresh fixture's clock falls inside the identification that Connect starts.
        f->clock.At(5, [this] { f->Form().close(); });
        f->Connect();
        // The exchange ended at once with its CAN, no box asked for an answer, and the window closed.
        QCOMPARE(f->Edit("QOR_Code")->text(), QString());
        QCOMPARE(f->programmer.Line().SentBytes().back(), char(ctl::CAN));
        QVERIFY(f->dialogs.boxes.empty());
        QVERIFY(!f->Form().isVisible());
    }

    void ExitWhenIdleClosesWithoutAQuestion() {
        f->Form().show();
        f->Connect();
        f->programmer.Line().ClearLog();
        // Exit when idle closes the form at once, with no question and nothing sent to the
        // programmer.
        f->Action("FileExit1")->trigger();
        QVERIFY(!f->Form().isVisible());
        QVERIFY(f->dialogs.boxes.empty());
        QVERIFY(f->programmer.Line().SentBytes().empty());
    }

    void DialogFilterMatchesAnyCase() {
        // The pipe separates the caption from ';'-separated patterns. The given patterns come
        // first, then any missing lower-case and upper-case forms.
        QCOMPARE(DialogFilter(QStringLiteral("All Hex  Files (*.Hex,*.Rom)|*.HEX;*.ROM")),
                 QStringLiteral("All Hex  Files (*.Hex,*.Rom) (*.HEX *.ROM *.hex *.rom)"));
        // *.Hex gains both *.hex and *.HEX, because neither was given.
        QCOMPARE(DialogFilter(QStringLiteral("All Hex  Files (*.Hex)|*.Hex")),
                 QStringLiteral("All Hex  Files (*.Hex) (*.Hex *.hex *.HEX)"));
    }

    void OpenDialogListsEveryFirmwareExtensionFirst() {
        // Qt separates filters with ";;", which gives six of them.
        const QStringList filters = DialogFilter(kOpenFilter).split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 6);
        QVERIFY2(filters[0].startsWith(QStringLiteral(
                     "Firmware Files (*.hex *.ihx *.rom *.s19 *.s28 *.s37 *.srec *.mot *.elf *.bin *.HEX ")),
                 qPrintable(filters[0]));
        QVERIFY(filters[1].startsWith(QStringLiteral("Intel HEX Files (*.hex *.ihx *.rom ")));
        QCOMPARE(filters[5], QStringLiteral("All Files (*)"));
        // FilterExtension returns the first pattern's extension for the filter at that index.
        QCOMPARE(FilterExtension(kSaveFilter, 0), QStringLiteral("hex"));
        QCOMPARE(FilterExtension(kSaveFilter, 1), QStringLiteral("s19"));
        QCOMPARE(FilterExtension(kSaveFilter, 2), QStringLiteral("bin"));
        // The All Files filter has no extension, so the result is empty.
        QCOMPARE(FilterExtension(kOpenFilter, 5), QString());
    }

    void OpensEveryFormatAndSaysWhatWasLeftOut() {
        // Index 10 is AT90S2313.
        f->Choose(10);  // AT90S2313
        // KVQOR_DEVICE_FIXTURES is a folder fixed at build time.
        f->dialogs.openNames.push_back(
            QStringLiteral(KVQOR_DEVICE_FIXTURES "/avrgcc_countavr_at90s2313.elf"));
        f->Form().FileOpen1Execute();
        QVERIFY(f->dialogs.boxes.empty());
        QCOMPARE(f->Edit("SelectFileName")->text(), QStringLiteral("avrgcc_countavr_at90s2313.elf"));
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("00B3H"));
        // The EEPROM section is left out, and the status bar says so, with no box.
        QCOMPARE(f->Status(), QStringLiteral("EEPROM data in the file is not programmed"));
        QVERIFY(f->Action("ProgramDevice")->isEnabled());

        // A faulty file of another format changes nothing and says what is wrong and where.
        const QString sum = f->Edit("Buffer_Sum")->text();
        // The second line is only "S107", so the file fails to load.
        WriteFile(Path("bad.s19"), "S107000001020304EE\r\nS107\r\n");
        f->dialogs.openNames.push_back(Path("bad.s19"));
        f->Form().FileOpen1Execute();
        QCOMPARE(f->dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(f->dialogs.boxes[0].kind, Box::Kind::Error);
        // The box text is the format's caption, then the path with the number of the bad line.
        QCOMPARE(f->dialogs.boxes[0].text, QStringLiteral("Format S-Record...Error\n") + Path("bad.s19") +
                                               QStringLiteral(": line 2 is not a whole S-record"));
        // Even the first valid record of the bad file is not loaded, so the buffer keeps the ELF's
        // end and sum.
        QCOMPARE(f->Edit("Buffer_End")->text(), QStringLiteral("00B3H"));
        QCOMPARE(f->Edit("Buffer_Sum")->text(), sum);
    }

    void SaveAddsTheChosenFiltersExtension() {
        f->Choose(0);  // AT89C1051
        // Two names are queued, one for each save below.
        f->dialogs.saveNames = {Path("plain"), Path("named.bin")};
        // 1 is the S-records filter, as FilterExtension(kSaveFilter, 1) gives "s19".
        f->dialogs.saveFilter = 1;  // S-records
        f->Form().FileSave1Execute();
        const QByteArray srec = ReadFile(Path("plain.s19"));
        // The file starts with an S0 header, then an S1 record at address 0000h.
        QVERIFY(srec.startsWith("S0030000FC\r\nS113000000"));
        // The extension is added to the name, so no file named "plain" is written.
        QVERIFY(!QFileInfo::exists(Path("plain")));
        // A name with its own extension keeps it, and the format follows the name.
        f->Form().FileSave1Execute();
        // The .bin name wins over the chosen S-records filter. AT89C1051's 400h buffer bytes are
        // written raw, all zero here.
        QCOMPARE(ReadFile(Path("named.bin")), QByteArray(0x400, '\0'));
        QVERIFY(f->dialogs.boxes.empty());
    }
};

// Creates the QApplication and runs the private slots in the order they are declared.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
