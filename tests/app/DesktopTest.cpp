// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the desktop runs it: the Qt event-loop host and the built-in simulated
// programmer in real time, reached through the port box. Short on purpose: the virtual-clock
// tests cover the behaviour; this one shows the real pieces are wired together.

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/Forms.h"
#include "app/FuseForm.h"
#include "app/QORForm.h"
#include "device/Catalogue.h"
#include "tests/cli/Ser2netProcess.h"
#include "tests/wire/ServedPty.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// Boxes answered from the script, the program's own windows shown for real (exec).
struct ModalDialogs : ScriptedDialogs {
    // exec() blocks in the window's own modal loop until something closes it, so the test's timers
    // must do that.
    void ShowModal(QDialog& window) override {
        shown << window.objectName();
        window.exec();
    }
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void EraseOnTheBuiltInSimulatorInRealTime() {
        ScriptedDialogs dialogs;
        const Forms forms = CreateForms(dialogs);
        TQORForm& form = *forms.QORForm;
        auto* port = form.findChild<QComboBox*>("SelectComPort");
        // The simulated programmer is the last entry of the port box.
        QCOMPARE(port->itemText(port->count() - 1), kSimulatedProgrammer);

        port->setCurrentIndex(port->count() - 1);
        form.SelectComPortChange(port->count() - 1);
        // The hardware search runs on the form's runner; the code is read only once the runner is
        // idle.
        UntilIdle(form.Runner());
        QCOMPARE(form.findChild<QLineEdit*>("QOR_Code")->text(), QStringLiteral("SM/03/0101"));
        QVERIFY(dialogs.boxes.empty());

        form.SelectDeviceChange(0);  // AT89C1051
        auto* run = form.findChild<QPushButton*>("StartRun");
        auto* stop = form.findChild<QPushButton*>("StopRun");
        // The operator: Run once, Exit when the pass is done.
        QTimer operatorHand;
        operatorHand.setInterval(20);
        // Fires every 20 ms of real time and does nothing while Run is disabled; with no pass yet
        // it clicks Run, after the pass it clicks Exit.
        connect(&operatorHand, &QTimer::timeout, [&] {
            if (!run->isEnabled())
                return;
            if (form.PassTotal() == 0) {
                run->click();
            } else {
                stop->click();
            }
        });
        operatorHand.start();
        QElapsedTimer took;
        took.start();
        // The timer clicks while this call is still running, so the pass happens inside it.
        form.RunDeviceCommand(Operation::Erase);
        UntilIdle(form.Runner());
        operatorHand.stop();
        QCOMPARE(form.findChild<QLabel*>("PassCount")->text(), QStringLiteral("Success : 1"));
        QCOMPARE(form.findChild<QLabel*>("FailCount")->text(), QStringLiteral("Failure : 0"));
        // Real time, not the virtual clock: the whole erase must finish within 10 s.
        QVERIFY(took.elapsed() < 10000);
        delete forms.QORForm;
    }

    void FuseWindowReadsInItsOwnModalLoop() {
        ModalDialogs dialogs;
        const Forms forms = CreateForms(dialogs);
        TQORForm& form = *forms.QORForm;
        auto* port = form.findChild<QComboBox*>("SelectComPort");
        port->setCurrentIndex(port->count() - 1);
        form.SelectComPortChange(port->count() - 1);
        UntilIdle(form.Runner());
        // FindDevice's result is dereferenced, so the AT89S53 must be in the catalogue.
        form.SelectDeviceChange(static_cast<int>(*FindDevice("AT89S53")));

        // The operator: Exit once the opening reads are over.
        auto* result = forms.FuseForm->findChild<QLabel*>("FuseResult");
        auto* exit = forms.FuseForm->findChild<QPushButton*>("CancleFuse");
        QString titleWhileOpen;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        QElapsedTimer took;
        took.start();
        connect(&operatorHand, &QTimer::timeout, [&] {
            // Exit is also clicked after 10 s, so a read that never completes still ends exec()
            // and the test fails on the checks below instead of hanging.
            if (result->text() == QStringLiteral("Read Fuse Complete") || took.elapsed() > 10000) {
                titleWhileOpen = forms.FuseForm->windowTitle();
                exit->click();
            }
        });
        operatorHand.start();
        // Returns only once Exit has closed the fuse window's modal loop.
        form.FuseClick();
        operatorHand.stop();

        QCOMPARE(dialogs.shown, QStringList{"FuseForm"});
        QCOMPARE(titleWhileOpen, QStringLiteral("Display & Program Fuse...AT89S53"));
        QCOMPARE(forms.FuseForm->findChild<QLineEdit*>("DisplayLock3")->text(),
                 QStringLiteral("Disable(Erase)"));
        QVERIFY(!forms.FuseForm->isVisible());
        QVERIFY(dialogs.boxes.empty());
        delete forms.QORForm;
    }

    // Names typed into the port box reach real programmers: a pseudo-terminal by its path, and one
    // behind a real ser2net by a tcp: address; a name that opens nothing says why.
    void TypedNamesReachRealProgrammers() {
        ServedPty local, remote;
        local.Start();
        remote.Start();
        QTemporaryDir folder;
        // Only the remote terminal is served by ser2net, in raw mode; the local one is opened by
        // its path.
        cli::test::Ser2netProcess server(folder.path().toStdString(),
                                         {{remote.Path(), cli::test::Ser2netProcess::Kind::Raw}});
        ScriptedDialogs dialogs;
        const Forms forms = CreateForms(dialogs);
        TQORForm& form = *forms.QORForm;
        QLineEdit* edit = form.findChild<QComboBox*>("SelectComPort")->lineEdit();
        auto* code = form.findChild<QLineEdit*>("QOR_Code");
        // The box is cleared, the name typed key by key, and Return commits it the way an operator
        // does.
        auto type = [&](const std::string& name) {
            edit->clear();
            QTest::keyClicks(edit, QString::fromStdString(name));
            QTest::keyClick(edit, Qt::Key_Return);
        };

        // server.Name(0) is the tcp: name of ser2net's first served port.
        for (const std::string& name : {local.Path(), server.Name(0)}) {
            type(name);
            UntilIdle(form.Runner());
            QCOMPARE(code->text(), QStringLiteral("SM/03/0101"));
            QCOMPARE(form.statusBar()->currentMessage(),
                     QString::fromStdString("Search Hardware On " + name + " OK"));
            QVERIFY(dialogs.boxes.empty());
        }

        // A free loopback port has nothing listening, so the connect is refused.
        const std::string refused = "tcp:127.0.0.1:" + std::to_string(cli::test::FreeLoopbackPort());
        type(refused);
        UntilIdle(form.Runner());
        QCOMPARE(dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(dialogs.boxes[0].text,
                 QString::fromStdString("Cannot Open " + refused + "\n" + refused + ": Connection refused"));
        // A failed open leaves no code and no hardware found.
        QVERIFY(code->text().isEmpty());
        QVERIFY(!form.HardwareFound());
        delete forms.QORForm;
    }

    void BoxesRaisedInAModalWindowBelongToIt() {
        QWidget main;
        QtDialogs dialogs(&main);
        QWidget* owner = nullptr;
        // Closes whatever message box is the active modal widget and records its parent.
        auto answer = [&owner] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                owner = box->parentWidget();
                box->done(QMessageBox::Ok);
            }
        };
        // Message blocks in the box's own loop, so the answer is queued to run once that loop
        // starts.
        QTimer::singleShot(0, answer);
        dialogs.Message(MessageKind::Error, QStringLiteral("Write Fuse Error"));
        QCOMPARE(owner, &main);

        QDialog window(&main);
        window.setWindowModality(Qt::ApplicationModal);
        window.show();
        QTimer::singleShot(0, answer);
        dialogs.Message(MessageKind::Error, QStringLiteral("Write Fuse Error"));
        // With a modal window shown, the box is parented to that window and not to main.
        QCOMPARE(owner, static_cast<QWidget*>(&window));
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
