// SPDX-License-Identifier: GPL-3.0-or-later
// The line window running real programmers: kvqor-sim on pseudo-terminals, each tile's session on
// a thread of its own, driven with the window's keys. One failing, one vanishing programmer hold
// up no other; Stop All asks once and every tile sends its closing CAN; a tile sends what
// kvqor-cli sends.

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "LineProgrammers.h"
#include "app/line/LineWindow.h"
#include "device/IntelHex.h"
#include "link/Link.h"
#include "production/ProductionLine.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

constexpr int kLimitMs = 60000;
constexpr char kCan = 0x18;

// 1 KiB of code in an AT89C2051, the serial number's field blank above it.
QString WriteFirmware(const QTemporaryDir& folder) {
    HexImage image;
    image.fill(0xFF);
    for (std::size_t a = 0; a < 0x400; ++a)
        image[a] = static_cast<std::uint8_t>(a * 7 + 3);
    const QString path = folder.filePath(QStringLiteral("firmware.hex"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromStdString(IntelHexText(image, 0x07FF)));
    return path;
}

bool AllEnded(LineWindow& window) {
    if (window.AnyRunning())
        return false;
    for (int i = 0; i < window.TileCount(); ++i) {
        if (window.Tile(i)->State() == TileState::Idle)
            return false;
    }
    return true;
}

QString Text(QWidget& w, const char* name) {
    return w.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

}  // namespace

class LineRunTest : public QObject {
    Q_OBJECT

private slots:
    void init() { RememberLine({}); }

    void FailingAndVanishingProgrammersHoldUpNoOther() {
        QTemporaryDir dir;
        const QString file = WriteFirmware(dir);
        const QStringList fast{QStringLiteral("--part"), QStringLiteral("AT89C2051"),
                               QStringLiteral("--unpaced")};
        Programmer good1(dir, QStringLiteral("good1"), fast);
        Programmer nak(dir, QStringLiteral("nak"),
                       fast + QStringList{QStringLiteral("--fault"),
                                          QStringLiteral("nak,at=program,reply=3,text=E013")});
        Programmer gone(
            dir, QStringLiteral("gone"),
            fast + QStringList{QStringLiteral("--fault"), QStringLiteral("drop,at=program,reply=5")});
        Programmer good2(dir, QStringLiteral("good2"), fast);

        production::ProductionLine production;
        production.serial = std::make_unique<production::SerialAllocator>(
            *production::ParseSerialField("7F0h,1000"), std::string());
        QVERIFY(production.serial != nullptr);
        auto* numbers = static_cast<production::SerialAllocator*>(production.serial.get());
        QVERIFY(numbers->Open());
        production.database = std::make_unique<production::PassDatabase>();
        QVERIFY(production.database->Open(dir.filePath(QStringLiteral("passes.db")).toStdString()));

        ScriptedDialogs dialogs;
        TestPorts ports;
        LineWindow window(dialogs, ports, &production);
        QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto, file}));
        for (const Programmer* p : {&good1, &nak, &gone, &good2})
            QVERIFY(window.AddPort(p->Port()));
        window.Tile(3)->SetSlotLabel(QStringLiteral("Right socket"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, kLimitMs));

        QTest::keyClick(&window, Qt::Key_Return);  // Start All
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), kLimitMs);
        QCOMPARE(window.Tile(0)->State(), TileState::Pass);
        QCOMPARE(window.Tile(1)->State(), TileState::Fail);
        QCOMPARE(window.Tile(2)->State(), TileState::LineLost);
        QCOMPARE(window.Tile(3)->State(), TileState::Pass);
        QVERIFY2(Text(*window.Tile(1), "LastFailure").contains(QStringLiteral("E013")),
                 qPrintable(Text(*window.Tile(1), "LastFailure")));
        QVERIFY(Text(*window.Tile(1), "LastFailure").startsWith(QStringLiteral("Program")));
        QCOMPARE(Text(window, "LineTotals"), QStringLiteral("Pass 2  Fail 2"));
        QCOMPARE(Text(window, "LineYield"), QStringLiteral("Yield 50%"));

        // One row per chip, each naming its port (and slot), no number given twice.
        const auto rows = production.database->Query({});
        QVERIFY(rows);
        QCOMPARE(rows->size(), 4u);
        QSet<QString> serials;
        int passed = 0;
        for (const production::PassRow& row : *rows) {
            if (row.result == "pass") {
                QVERIFY(!row.serial.empty() && !serials.contains(QString::fromStdString(row.serial)));
                serials << QString::fromStdString(row.serial);
            }
            QCOMPARE(row.file, file.toStdString());
            if (row.result == "pass") {
                ++passed;
            } else {
                QCOMPARE(row.step, std::string("program"));
            }
            if (row.port == gone.Port().toStdString())
                QCOMPARE(row.result, std::string("fail"));
            if (row.port == nak.Port().toStdString())
                QVERIFY(row.report.find("E013") != std::string::npos);
        }
        QCOMPARE(passed, 2);
        // The numbers of the two chips that failed before their field was sent are free again:
        // the next is the lowest of the four not on a passing chip.
        int next = 1000;
        while (serials.contains(QString::number(next)))
            ++next;
        QCOMPARE(Text(window, "LineSerial"), QStringLiteral("Next serial %1").arg(next));
        bool slotNamed = false;
        for (const production::PassRow& row : *rows)
            slotNamed =
                slotNamed || row.port == QStringLiteral("Right socket (%1)").arg(good2.Port()).toStdString();
        QVERIFY(slotNamed);

        // A passing tile sent exactly what kvqor-cli sends for the same chip and number.
        const QString serial = Text(*window.Tile(0), "LastSerial").mid(4);
        QVERIFY(serial.toInt() >= 1000);
        Programmer reference(dir, QStringLiteral("cli"), fast);
        QProcess cli;
        cli.start(QStringLiteral(KVQOR_CLI),
                  {QStringLiteral("--port"), reference.Port(), QStringLiteral("--device"),
                   QStringLiteral("AT89C2051"), QStringLiteral("--serial"), QStringLiteral("7F0h,") + serial,
                   QStringLiteral("auto"), file});
        QVERIFY(cli.waitForFinished(kLimitMs));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray sent = good1.Sent();
        const QByteArray expected = reference.Sent();
        qsizetype differs = 0;
        while (differs < sent.size() && differs < expected.size() && sent[differs] == expected[differs])
            ++differs;
        QVERIFY2(sent == expected,
                 qPrintable(QStringLiteral("from byte %1: %2 / %3")
                                .arg(differs)
                                .arg(QString::fromLatin1(sent.mid(differs - 20, 60).toHex()),
                                     QString::fromLatin1(expected.mid(differs - 20, 60).toHex()))));

        // The failed tile stays red through the next Start All, until acknowledged.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(!window.Tile(1)
                     ->findChild<QPushButton*>(QStringLiteral("Start"))
                     ->text()
                     .startsWith(QStringLiteral("Stop")));
        QTRY_VERIFY_WITH_TIMEOUT(!window.AnyRunning(), kLimitMs);
        QCOMPARE(window.Tile(1)->State(), TileState::Fail);
        QCOMPARE(window.Tile(0)->State(), TileState::Pass);
        window.Tile(1)->findChild<QPushButton*>(QStringLiteral("Acknowledge"))->click();
        QCOMPARE(window.Tile(1)->State(), TileState::Idle);
        QVERIFY(dialogs.boxes.empty());
    }

    // A programmer still being identified stops at once on its tile's Stop, on Stop All and when
    // the window closes: the identification ends with its closing CAN and the chip is not
    // programmed, though the programmer answers a second later (within its time-out); the tile
    // starts normally after. Stop All ends Add all's identifications the same way.
    void StopDuringIdentificationEndsItAtOnce() {
        QTemporaryDir dir;
        const QString file = WriteFirmware(dir);
        const QStringList late{"--part", "AT89C2051", "--unpaced", "--fault",
                               "delay,at=identify,reply=0,ms=1000,times=0"};
        const QStringList fast{"--part", "AT89C2051", "--unpaced"};
        auto identifying = [](const Programmer& p) { return !p.Sent().isEmpty(); };
        struct Case {
            const char* name;
            std::function<void(LineWindow&)> stop;
        };
        const Case cases[] = {
            {"Stop", [](LineWindow& w) { w.StopTile(0); }},
            {"Stop All", [](LineWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
            {"close", [](LineWindow& w) { w.close(); }},
        };
        for (const Case& c : cases) {
            const bool alone = QString::fromLatin1(c.name) == QStringLiteral("Stop");
            Programmer slow(dir, QStringLiteral("slow%1").arg(&c - cases), late);
            Programmer other(dir, QStringLiteral("other%1").arg(&c - cases), fast);
            RememberLine({});  // each case's window has its own two tiles only
            ScriptedDialogs dialogs;
            TestPorts ports;
            LineWindow window(dialogs, ports, nullptr);
            QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto, file}));
            QVERIFY(window.AddPort(slow.Port()) && window.AddPort(other.Port()));
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window, kLimitMs));
            QVERIFY(window.StartTile(0));
            QTRY_VERIFY2_WITH_TIMEOUT(identifying(slow), c.name, kLimitMs);
            if (alone)
                QVERIFY(window.StartTile(1));  // the other tile goes on
            c.stop(window);
            QTRY_VERIFY2_WITH_TIMEOUT(window.Tile(0)->State() != TileState::Running, c.name, kLimitMs);
            QVERIFY2(
                window.Tile(0)->State() == TileState::Stopped,
                qPrintable(QStringLiteral("%1: %2").arg(c.name, TileStateText(window.Tile(0)->State()))));
            QVERIFY2(slow.Sent().endsWith(kCan), c.name);
            if (alone) {
                QTRY_VERIFY_WITH_TIMEOUT(!window.AnyRunning(), kLimitMs);
                QCOMPARE(window.Tile(1)->State(), TileState::Pass);
                QVERIFY(window.StartTile(0));
                QTRY_VERIFY_WITH_TIMEOUT(!window.AnyRunning(), kLimitMs);
                QCOMPARE(window.Tile(0)->State(), TileState::Pass);
            }
            window.close();
        }

        Programmer slow(dir, QStringLiteral("probed"), late);
        RememberLine({});
        ScriptedDialogs dialogs;
        TestPorts ports;
        ports.details = {SystemPort{QStringLiteral("ttyUSB9"), {}, {}, slow.Port()}};
        LineWindow window(dialogs, ports, nullptr);
        window.AddAllClick();
        QTRY_VERIFY_WITH_TIMEOUT(identifying(slow), kLimitMs);
        window.StopAllClick();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>(QStringLiteral("LineAddAll"))->isEnabled(),
                                 kLimitMs);
        QVERIFY(slow.Sent().endsWith(kCan));
        QCOMPARE(window.TileCount(), 0);
    }

    void StopAllAsksOnceAndEveryTileSendsItsClosingCan() {
        QTemporaryDir dir;
        const QString file = WriteFirmware(dir);
        // Paced at the line rate, and each block takes 0.3 s to program (well inside the reply's
        // 1.5 s time-out): a pass lasts some 12 s, so no tile has ended by the time the slowest
        // is two blocks in, however a busy machine schedules them. At 20 ms a block the first
        // tile could pass before the last got there, and Esc found it ended.
        const QStringList paced{QStringLiteral("--part"), QStringLiteral("AT89C2051"),
                                QStringLiteral("--block-ms"), QStringLiteral("300")};
        std::vector<std::unique_ptr<Programmer>> programmers;
        ScriptedDialogs dialogs;
        dialogs.answers = {true};
        TestPorts ports;
        LineWindow window(dialogs, ports, nullptr);
        QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Program, file}));
        for (int i = 0; i < 4; ++i) {
            programmers.push_back(std::make_unique<Programmer>(dir, QStringLiteral("p%1").arg(i), paced));
            QVERIFY(window.AddPort(programmers.back()->Port()));
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, kLimitMs));
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < 4; ++i) {
                    if (window.Tile(i)->findChild<QProgressBar*>(QStringLiteral("StepProgress"))->value() < 2)
                        return false;
                }
                return true;
            }(),
            kLimitMs);
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), kLimitMs);
        QCOMPARE(dialogs.boxes.size(), 1u);
        QCOMPARE(dialogs.boxes[0].text, ToQString(kStopQuestion));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(window.Tile(i)->State(), TileState::Stopped);
            QTRY_VERIFY_WITH_TIMEOUT(programmers[static_cast<std::size_t>(i)]->Sent().endsWith(kCan),
                                     kLimitMs);
        }
        QCOMPARE(Text(window, "LineTotals"), QStringLiteral("Pass 0  Fail 0"));
    }
};

QTEST_MAIN(LineRunTest)
#include "LineRunTest.moc"
