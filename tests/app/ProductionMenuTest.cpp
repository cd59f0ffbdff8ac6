// SPDX-License-Identifier: GPL-3.0-or-later
// The Production menu at the window, against the simulated programmer on the virtual clock: the
// specified menus stay as they are, the new one is off during an operation like them, and an Auto
// pass puts its serial number into the chip and its row into the pass record.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "SimBench.h"
#include "app/ProductionMenu.h"
#include "production/PassDatabase.h"
#include "production/Sha256.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {
const QString kFixture = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
constexpr int kAT89C2051 = 1;

// Presses Run once for an Auto pass and ends the operation when it is over; true if it passed.
// `whileRunning` looks at the window every 50 ms of the pass.
bool OneAutoPass(SimBench& b, const std::function<void()>& whileRunning = {}) {
    auto* start = b.Form().findChild<QPushButton*>("StartRun");
    auto* stop = b.Form().findChild<QPushButton*>("StopRun");
    bool passed = false;
    b.clock.At(b.clock.Now() + 60, [start] { start->click(); });
    std::function<void()> watch = [&] {
        if (whileRunning)
            whileRunning();
        if (start->isEnabled() &&
            b.Form().findChild<QLabel*>("DisplayRun6")->text() == "Auto Program..Pass") {
            passed = true;
            stop->click();
            return;
        }
        b.clock.After(50, watch);
    };
    b.clock.After(100, watch);
    b.Form().RunDeviceCommand(Operation::Auto);
    return passed;
}
}  // namespace

class ProductionMenuTest : public QObject {
    Q_OBJECT

private slots:
    void MenuComesAfterTheSpecifiedOnes() {
        SimBench b;
        QStringList titles;
        for (QAction* a : b.Form().menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"File", "Device", "Help", "Production"}));
        auto* menu = b.Form().findChild<QMenu*>("Production1");
        QVERIFY(menu != nullptr);
        QStringList entries;
        for (QAction* a : menu->actions())
            entries << a->text();
        QCOMPARE(entries,
                 QStringList({"Serial Number...", "Serial Number File...", "Pass Record...",
                              "Pass Record Viewer...", "Central Record...", "Central Record Viewer..."}));
        QVERIFY(menu->menuAction()->isEnabled());
    }

    void AutoPassCarriesItsNumberIntoTheChipAndTheRecord() {
        SimBench b;
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("line.db"));
        auto* production = b.Form().findChild<ProductionMenu*>();
        QVERIFY(production != nullptr);
        production->askSerial = [](const QString&) {
            return std::optional<QString>("7F0h,300,bytes=2,format=be");
        };
        production->askDatabase = [&db] { return db; };

        b.Form().show();
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        production->SerialNumberClick();
        production->PassRecordClick();
        auto* serial = b.Form().findChild<QLabel*>("SerialNumber");
        auto* record = b.Form().findChild<QLabel*>("PassRecord");
        QCOMPARE(serial->text(), QStringLiteral("Serial : 300 next"));
        const auto sha = production::Sha256OfFile(kFixture.toStdString());
        QVERIFY(sha);
        const std::string& digest = *sha;
        const QString hash = QStringLiteral("SHA-256 %1").arg(QString::fromStdString(digest.substr(0, 12)));
        QCOMPARE(record->text(), hash + QStringLiteral("  Recorded : 0"));

        auto* menu = b.Form().findChild<QMenu*>("Production1");
        bool offDuringTheRun = false;
        QVERIFY(OneAutoPass(b, [&] {
            offDuringTheRun |= !menu->menuAction()->isEnabled() &&
                               !b.Form().findChild<QAction*>("SerialNumber1")->isEnabled();
        }));
        QVERIFY(offDuringTheRun);
        QVERIFY(menu->menuAction()->isEnabled());

        const auto& chip = b.programmer.Chip("01").Memory();
        QCOMPARE(int(chip[0x7F0]), 0x01);
        QCOMPARE(int(chip[0x7F1]), 0x2C);
        QCOMPARE(serial->text(), QStringLiteral("Serial : 300"));
        QCOMPARE(record->text(), hash + QStringLiteral("  Recorded : 1"));

        production::PassDatabase reader;
        QVERIFY(reader.OpenForReading(db.toStdString()));
        const auto found = reader.Query({});
        QVERIFY(found);
        const std::vector<production::PassRow>& rows = *found;
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].serial, std::string("300"));
        QCOMPARE(rows[0].result, std::string("pass"));
        QCOMPARE(rows[0].port, std::string("Com1"));
        QCOMPARE(rows[0].part, std::string("AT89C2051"));
        QCOMPARE(rows[0].operation, std::string("auto"));
        QCOMPARE(rows[0].file, kFixture.toStdString());
        QCOMPARE(rows[0].file_sha256, digest);
        QVERIFY(b.dialogs.boxes.empty());
    }

    void NextNumberKeptInAFileOutlivesTheWindow() {
        QTemporaryDir folder;
        const QString state = folder.filePath(QStringLiteral("next.txt"));
        for (const int expected : {300, 301}) {
            SimBench b;
            auto* production = b.Form().findChild<ProductionMenu*>();
            production->askSerial = [](const QString&) { return std::optional<QString>("7F0h,300,bytes=2"); };
            production->askStateFile = [&state] { return state; };
            b.Form().SelectComPortChange(0);
            b.Form().SelectDeviceChange(kAT89C2051);
            b.dialogs.openNames.push_back(kFixture);
            b.Form().FileOpen1Execute();
            production->SerialNumberClick();
            production->SerialNumberFileClick();
            QVERIFY(OneAutoPass(b));
            const auto& chip = b.programmer.Chip("01").Memory();
            QCOMPARE(chip[0x7F0] | chip[0x7F1] << 8, expected);
            QVERIFY(b.dialogs.boxes.empty());
        }
    }

    void SerialNumberThatDoesNotFitThePartIsRefused() {
        SimBench b;
        b.Form().SelectDeviceChange(kAT89C2051);
        auto* production = b.Form().findChild<ProductionMenu*>();
        production->askSerial = [](const QString&) { return std::optional<QString>("7FEh,1"); };
        production->SerialNumberClick();
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});
        QVERIFY(b.dialogs.boxes[0].text.contains(QStringLiteral("past the part's end")));
        QCOMPARE(b.Form().findChild<QLabel*>("SerialNumber")->text(), QString());
    }
};

QTEST_MAIN(ProductionMenuTest)
#include "ProductionMenuTest.moc"
