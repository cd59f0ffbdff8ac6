// SPDX-License-Identifier: GPL-3.0-or-later
// The Production menu at the window, against the simulated programmer on the virtual clock: the
// specified menus stay as they are, the new one is off during an operation like them, and an Auto
// pass puts its serial number into the chip and its row into the pass record.

#include <QAction>
#include <QFile>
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
// The image the passes program; the tests answer Yes or No to the question of a field lying over
// its bytes.
const QString kFixture = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
// The index passed to SelectDeviceChange; the pass row records this part as "AT89C2051".
constexpr int kAT89C2051 = 1;
}  // namespace

class ProductionMenuTest : public QObject {
    Q_OBJECT

private slots:
    void MenuComesAfterTheSpecifiedOnes() {
        SimBench b;
        QStringList titles;
        for (QAction* a : b.Form().menuBar()->actions())
            titles << a->text();
        // Production comes after the three specified menus, and their order does not change.
        QCOMPARE(titles, QStringList({"File", "Device", "Help", "Production"}));
        auto* menu = b.Form().findChild<QMenu*>("Production1");
        QVERIFY(menu != nullptr);
        QStringList entries;
        for (QAction* a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // A separator is listed as "-", so its place between the viewers and Line... is checked
        // too.
        QCOMPARE(entries, QStringList({"Serial Number...", "Serial Number File...", "Pass Record...",
                                       "Pass Record Viewer...", "Central Record...",
                                       "Central Record Viewer...", "-", "Line..."}));
        QVERIFY(menu->menuAction()->isEnabled());
    }

    void AutoPassCarriesItsNumberIntoTheChipAndTheRecord() {
        SimBench b;
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("line.db"));
        auto* production = b.Form().findChild<ProductionMenu*>();
        QVERIFY(production != nullptr);
        // The field spec: address 7F0h, first number 300, two bytes, big-endian.
        production->askSerial = [](const QString&) {
            return std::optional<QString>("7F0h,300,bytes=2,format=be");
        };
        production->askDatabase = [&db] { return db; };

        b.Form().show();
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        // Answers Yes to the question about the field lying over the image's bytes.
        b.dialogs.answers.push_back(true);  // the fixture fills the part: the field is over its bytes
        production->SerialNumberClick();
        production->PassRecordClick();
        auto* serial = b.Form().findChild<QLabel*>("SerialNumber");
        auto* record = b.Form().findChild<QLabel*>("PassRecord");
        QCOMPARE(serial->text(), QStringLiteral("Serial : 300 next"));
        const auto sha = production::Sha256OfFile(kFixture.toStdString());
        QVERIFY(sha);
        const std::string& digest = *sha;
        // The label shows the first 12 characters of the file's SHA-256 digest and a count of 0
        // rows recorded.
        const QString hash = QStringLiteral("SHA-256 %1").arg(QString::fromStdString(digest.substr(0, 12)));
        QCOMPARE(record->text(), hash + QStringLiteral("  Recorded : 0"));

        auto* menu = b.Form().findChild<QMenu*>("Production1");
        bool offDuringTheRun = false;
        // The callback runs while the pass is going; the flag is set if the menu and its Serial
        // Number action are ever both off at once.
        QVERIFY(OneAutoPass(b, [&] {
            offDuringTheRun |= !menu->menuAction()->isEnabled() &&
                               !b.Form().findChild<QAction*>("SerialNumber1")->isEnabled();
        }));
        QVERIFY(offDuringTheRun);
        QVERIFY(menu->menuAction()->isEnabled());

        const auto& chip = b.programmer.Chip("01").Memory();
        // 300 is 0x012C, big-endian: the high byte 01 goes at 7F0h and the low byte 2C at 7F1h.
        QCOMPARE(int(chip[0x7F0]), 0x01);
        QCOMPARE(int(chip[0x7F1]), 0x2C);
        // Once 300 is on a chip, the label no longer reads "next".
        QCOMPARE(serial->text(), QStringLiteral("Serial : 300"));
        QCOMPARE(record->text(), hash + QStringLiteral("  Recorded : 1"));

        production::PassDatabase reader;
        QVERIFY(reader.OpenForReading(db.toStdString()));
        // An empty filter returns every row, and this pass is the only one.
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
        // The only box is the question about the field over the image's code.
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});
        QCOMPARE(b.dialogs.boxes[0].kind, Box::Kind::Question);
    }

    void NextNumberKeptInAFileOutlivesTheWindow() {
        QTemporaryDir folder;
        const QString state = folder.filePath(QStringLiteral("next.txt"));
        // Two windows in turn share one state file, so the second window starts from the number
        // the first one left.
        for (const int expected : {300, 301}) {
            SimBench b;
            auto* production = b.Form().findChild<ProductionMenu*>();
            production->askSerial = [](const QString&) { return std::optional<QString>("7F0h,300,bytes=2"); };
            production->askStateFile = [&state] { return state; };
            b.Form().SelectComPortChange(0);
            b.Form().SelectDeviceChange(kAT89C2051);
            b.dialogs.openNames.push_back(kFixture);
            b.Form().FileOpen1Execute();
            b.dialogs.answers.push_back(true);
            production->SerialNumberClick();
            production->SerialNumberFileClick();
            QVERIFY(OneAutoPass(b));
            const auto& chip = b.programmer.Chip("01").Memory();
            // Low byte first, since no format is given: the chip reads 300, then 301 in the next
            // window.
            QCOMPARE(chip[0x7F0] | chip[0x7F1] << 8, expected);
            QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});  // the question of the field over code
        }
    }

    // A number over the image's code would replace it: asked first, and refused on No, whether
    // the field comes before or after the file.
    void SerialNumberOverCodeIsAskedFor() {
        SimBench b;
        auto* production = b.Form().findChild<ProductionMenu*>();
        auto* serial = b.Form().findChild<QLabel*>("SerialNumber");
        production->askSerial = [](const QString&) { return std::optional<QString>("10h,1000"); };
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        // No refuses the field. Without bytes=, it spans four bytes, 0010H..0013H, as the box
        // names.
        b.dialogs.answers = {false};
        production->SerialNumberClick();
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});
        QVERIFY(
            b.dialogs.boxes[0].text.contains(QStringLiteral("0010H..0013H lies over bytes the image uses")));
        QCOMPARE(serial->text(), QString());

        // Set before the file: the pass asks, and No sends nothing.
        SimBench late;
        production = late.Form().findChild<ProductionMenu*>();
        production->askSerial = [](const QString&) { return std::optional<QString>("10h,1000"); };
        late.Form().SelectComPortChange(0);
        late.Form().SelectDeviceChange(kAT89C2051);
        // No image is loaded yet, so nothing lies under the field and nothing is asked.
        production->SerialNumberClick();
        QVERIFY(late.dialogs.boxes.empty());
        late.dialogs.openNames.push_back(kFixture);
        late.Form().FileOpen1Execute();
        late.dialogs.answers = {false};
        auto* start = late.Form().findChild<QPushButton*>("StartRun");
        // Start is pressed 60 ms later on the virtual clock; the pass asks, No is answered, and no
        // success is counted.
        late.clock.At(late.clock.Now() + 60, [start] { start->click(); });
        late.Form().RunDeviceCommand(Operation::Auto);
        QCOMPARE(late.dialogs.boxes.size(), std::size_t{1});
        QCOMPARE(late.dialogs.boxes[0].kind, Box::Kind::Question);
        QCOMPARE(late.Form().findChild<QLabel*>("PassCount")->text(), QStringLiteral("Success : 0"));
        // The byte at 10h still reads FF, so nothing was written there.
        QCOMPARE(int(late.programmer.Chip("01").Memory()[0x10]), 0xFF);

        // Yes: the number goes there on purpose.
        late.dialogs.answers = {true};
        QVERIFY(OneAutoPass(late));
        const auto& chip = late.programmer.Chip("01").Memory();
        QCOMPARE(chip[0x10] | chip[0x11] << 8, 1000);
    }

    // Numbers already on chips are never handed out again by a later choice of state file.
    void StateFileNeverGoesBackToNumbersUsed() {
        QTemporaryDir folder;
        SimBench b;
        auto* production = b.Form().findChild<ProductionMenu*>();
        // BCD: the number 1000 is written as the bytes 10h and 00h.
        production->askSerial = [](const QString&) {
            return std::optional<QString>("7F0h,1000,bytes=2,format=bcd");
        };
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        b.dialogs.answers = {true};
        production->SerialNumberClick();
        const auto& chip = b.programmer.Chip("01").Memory();
        // The first byte is printed in hex without padding and the second is padded to two digits,
        // so the BCD bytes 10h and 01h read "1001".
        auto chipNumber = [&] {
            return QStringLiteral("%1%2").arg(chip[0x7F0], 2, 16).arg(chip[0x7F1], 2, 16, QChar('0'));
        };
        // The two passes use 1000 and then 1001.
        QVERIFY(OneAutoPass(b));
        QVERIFY(OneAutoPass(b));
        QCOMPARE(chipNumber(), QStringLiteral("1001"));

        const QString fresh = folder.filePath(QStringLiteral("fresh.txt"));
        // An empty new state file does not start over; the next pass uses 1002.
        production->askStateFile = [&] { return fresh; };
        production->SerialNumberFileClick();
        QVERIFY(OneAutoPass(b));
        QCOMPARE(chipNumber(), QStringLiteral("1002"));

        const QString behind = folder.filePath(QStringLiteral("behind.txt"));
        {
            QFile file(behind);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A state file whose next number, 1000, lies behind the numbers already used.
            file.write("next 1000\nfree\n");
        }
        production->askStateFile = [&] { return behind; };
        production->SerialNumberFileClick();
        // Box 0 was the question about the field over code; box 1 is the warning about going back.
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{2});
        QVERIFY(b.dialogs.boxes[1].text.contains(QStringLiteral("would go back to 1000")));
        QVERIFY(b.dialogs.boxes[1].text.contains(QStringLiteral("up to 1002")));
        QVERIFY(OneAutoPass(b));
        // Despite the file, the count goes on from the numbers used, to 1003.
        QCOMPARE(chipNumber(), QStringLiteral("1003"));
    }

    void SerialNumberThatDoesNotFitThePartIsRefused() {
        SimBench b;
        b.Form().SelectDeviceChange(kAT89C2051);
        auto* production = b.Form().findChild<ProductionMenu*>();
        // At 7FEh, the four-byte default width runs past 7FFh, the last address of the part's 2
        // KB.
        production->askSerial = [](const QString&) { return std::optional<QString>("7FEh,1"); };
        production->SerialNumberClick();
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});
        QVERIFY(b.dialogs.boxes[0].text.contains(QStringLiteral("past the part's end")));
        // The refused field leaves the label empty.
        QCOMPARE(b.Form().findChild<QLabel*>("SerialNumber")->text(), QString());
    }
};

QTEST_MAIN(ProductionMenuTest)
#include "ProductionMenuTest.moc"
