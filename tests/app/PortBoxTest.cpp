// SPDX-License-Identifier: GPL-3.0-or-later
// The port box when the programmer's line goes away: one box says so, Bios Code empties, and the
// same port opens again from the unchanged box or with Connect. On the virtual clock.

#include <QLineEdit>
#include <QTest>

#include "WindowFixture.h"
#include "link/Link.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

class PortBoxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // An Erase whose line is pulled out as its command starts.
    void LoseTheLineInAnErase() {
        f->Box("SelectComPort")->setCurrentIndex(0);  // chosen from the list
        f->Connect();
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
        f->Choose(3);
        f->programmer.dropOnNextByte = true;
        f->ClickAt(f->clock.Now() + 10, "StartRun");
        f->Form().RunDeviceCommand(Operation::Erase);
    }
    int NotFoundBoxes() {
        return static_cast<int>(std::count(f->dialogs.boxes.begin(), f->dialogs.boxes.end(),
                                           Box{Box::Kind::Error, ToQString(kComportNotFound)}));
    }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void LostLineGivesOneBoxAndClearsBiosCode() {
        LoseTheLineInAnErase();
        QCOMPARE(NotFoundBoxes(), 1);
        QCOMPARE(f->Label("FailCount")->text(), QStringLiteral("Failure : 1"));
        QVERIFY(f->Edit("QOR_Code")->text().isEmpty());
        QVERIFY(!f->Form().HardwareFound());
    }

    void SamePortOpensAgainAfterTheLineWasLost_data() {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter in the unchanged port box") << true;
        QTest::newRow("Connect") << false;
    }
    void SamePortOpensAgainAfterTheLineWasLost() {
        QFETCH(bool, enter);
        LoseTheLineInAnErase();
        const int opened = static_cast<int>(f->ports.opened.size());
        f->programmer.Line().Reopen();  // the programmer back at the same port
        if (enter) {
            QTest::keyClick(f->Box("SelectComPort")->lineEdit(), Qt::Key_Return);
        } else {
            f->Button("CheckQOR")->click();
        }
        QCOMPARE(f->ports.opened.size(), opened + 1);
        QCOMPARE(f->ports.opened.back(), QStringLiteral("Com1"));
        QCOMPARE(f->Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
        QVERIFY(f->Form().HardwareFound());
        QCOMPARE(NotFoundBoxes(), 1);

        // With the line there, Enter in the unchanged box opens nothing again.
        QTest::keyClick(f->Box("SelectComPort")->lineEdit(), Qt::Key_Return);
        QCOMPARE(f->ports.opened.size(), opened + 1);
    }
};

QTEST_MAIN(PortBoxTest)
#include "PortBoxTest.moc"
