// SPDX-License-Identifier: GPL-3.0-or-later
// The line window: its tiles, their default names, the header, and the line remembered between
// starts.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "app/ProductionMenu.h"
#include "app/line/LineWindow.h"
#include "app/line/SlotLabel.h"
#include "production/ProductionLine.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

// Checks the line window's layout, slot names, port list, remembered line, header and
// serial-number consent without real programmers behind its ports; only the built-in "sim" port is
// ever started. init clears the remembered line before each test, so every window starts with no
// tiles unless a test builds them, and TheLineIsRememberedForTheNextStart relies on what its first
// window, gone at the end of its scope, left for the second. ScriptedDialogs records each message
// box in boxes and answers questions from answers in order, so a box count tells how often the
// window spoke to the operator.
class LineWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { RememberLine({}); }

    void TwentyFourTilesFitTheScreen() {
        // 6 x 4 tiles of at least 200 x 190 pixels in 1280 x 1024, header and buttons above.
        for (int tiles = 1; tiles <= 24; ++tiles) {
            const int columns = LineColumns(tiles);
            // Ceiling division: at 24 tiles LineColumns gives 6 (the comment's 6 x 4), so rows =
            // (24 + 5) / 6 = 4, and 6 * 200 = 1200 <= 1280 while 4 * 190 = 760 <= 844, leaving 180
            // pixels for header and buttons.
            const int rows = (tiles + columns - 1) / columns;
            QVERIFY2(columns * 200 <= 1280 && rows * 190 <= 1024 - 180, qPrintable(QString::number(tiles)));
        }
    }

    // byPath chooses the shortener: by-path rows keep the bus and hub chain ("0:2.3" becomes
    // "0-2.3"), while by-id rows shown here become the vendor's name and a last part of the
    // adapter's name.
    void SlotLabelShortForms_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("byPath");
        QTest::newRow("usb hub chain") << "pci-0000:00:14.0-usb-0:2.3:1.0-port0"
                                       << "USB 0-2.3" << true;
        QTest::newRow("usb v2 name") << "pci-0000:00:14.0-usbv2-0:4:1.0-port0"
                                     << "USB 0-4" << true;
        QTest::newRow("platform port") << "platform-serial8250-port0"
                                       << "platform-serial8250" << true;
        QTest::newRow("ftdi by id") << "usb-FTDI_FT232R_USB_UART_A9K1XYZ-if00-port0"
                                    << "FTDI A9K1XYZ" << false;
        QTest::newRow("prolific by id") << "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"
                                        << "Prolific Controller" << false;
    }
    void SlotLabelShortForms() {
        QFETCH(QString, link);
        QFETCH(QString, label);
        QFETCH(bool, byPath);
        QCOMPARE(byPath ? ShortByPathName(link) : ShortByIdName(link), label);
    }

    // Builds a private device tree: an empty file stands for the device, and by-id and by-path
    // folders take symlinks to it, so no real serial port is needed.
    void DefaultLabelPrefersTheConnectorOverTheAdapter() {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB7"));
        QFile(device).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkpath(QStringLiteral("serial/by-id"));
        QDir(dir.path()).mkpath(QStringLiteral("serial/by-path"));
        const QString serial = dir.filePath(QStringLiteral("serial"));
        QFile::link(device, serial + QStringLiteral("/by-id/usb-FTDI_FT232R_USB_UART_A9K1XYZ-if00-port0"));
        QCOMPARE(DefaultSlotLabel(device, serial), QStringLiteral("FTDI A9K1XYZ"));
        // Once a by-path link exists its label wins over the by-id one already present, since the
        // connector's place stays put when the adapter is swapped.
        QFile::link(device, serial + QStringLiteral("/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0"));
        QCOMPARE(DefaultSlotLabel(device, serial), QStringLiteral("USB 0-1.4"));
        // Without a stable name, and for the other kinds of port, the port's own name.
        QCOMPARE(DefaultSlotLabel(dir.filePath(QStringLiteral("ttyUSB8")), serial),
                 dir.filePath(QStringLiteral("ttyUSB8")));
        QCOMPARE(DefaultSlotLabel(QStringLiteral("tcp:127.0.0.1:2000"), serial),
                 QStringLiteral("tcp:127.0.0.1:2000"));
        QCOMPARE(DefaultSlotLabel(QStringLiteral("Com2"), serial), QStringLiteral("Com2"));
    }

    // Both refusals below, the repeated tcp port and port 99999 beyond the 16-bit range, each
    // raise one box, hence two boxes; the two "sim" ports are both accepted.
    void PortsAreAddedOnceAndRemoved() {
        ScriptedDialogs dialogs;
        TestPorts ports;
        LineWindow window(dialogs, ports, nullptr);
        QVERIFY(window.AddPort(QStringLiteral("tcp:127.0.0.1:2001")));
        QVERIFY(window.AddPort(QStringLiteral("rfc2217:[::1]:2002"), QStringLiteral("Socket B")));
        QVERIFY(window.AddPort(QStringLiteral("sim")));
        QVERIFY(window.AddPort(QStringLiteral("sim")));  // each is a programmer of its own
        QVERIFY(!window.AddPort(QStringLiteral("tcp:127.0.0.1:2001")));
        QVERIFY(!window.AddPort(QStringLiteral("tcp:127.0.0.1:99999")));
        QCOMPARE(dialogs.boxes.size(), 2u);
        QCOMPARE(dialogs.boxes[0].text, kPortListed.arg(QStringLiteral("tcp:127.0.0.1:2001")));
        QCOMPARE(window.TileCount(), 4);
        QCOMPARE(window.Tile(1)->SlotLabel(), QStringLiteral("Socket B"));
        // Removing the first tile moves the others up, so the rfc2217 port becomes tile 0 and its
        // Start button takes number key 1.
        window.Tile(0)->findChild<QToolButton*>(QStringLiteral("Remove"))->click();
        QCOMPARE(window.TileCount(), 3);
        QCOMPARE(window.Tile(0)->Port(), QStringLiteral("rfc2217:[::1]:2002"));
        // Number keys follow the tiles' places.
        QCOMPARE(window.Tile(0)->findChild<QPushButton*>(QStringLiteral("Start"))->text(),
                 QStringLiteral("Start (1)"));
    }

    void TheLineIsRememberedForTheNextStart() {
        const QString file = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
        ScriptedDialogs dialogs;
        TestPorts ports;
        {
            LineWindow window(dialogs, ports, nullptr);
            QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Program, file}));
            window.AddPort(QStringLiteral("tcp:127.0.0.1:2001"));
            window.AddPort(QStringLiteral("tcp:127.0.0.1:2002"));
            auto* name = window.Tile(1)->findChild<QLineEdit*>(QStringLiteral("SlotName"));
            name->setText(QStringLiteral("Left socket"));
            // setText alone does not emit editingFinished; emitting it by hand commits the name as
            // leaving the field would.
            emit name->editingFinished();
            // The excluded tile must come back excluded and with its default label, its port's own
            // name.
            window.Tile(0)->SetIncluded(false);
        }
        LineWindow again(dialogs, ports, nullptr);
        QCOMPARE(again.Setup().part, QStringLiteral("AT89C2051"));
        QCOMPARE(again.Setup().operation, Operation::Program);
        QCOMPARE(again.Setup().file, file);
        QCOMPARE(again.TileCount(), 2);
        QVERIFY(!again.Tile(0)->Included());
        QCOMPARE(again.Tile(0)->SlotLabel(), QStringLiteral("tcp:127.0.0.1:2001"));
        QCOMPARE(again.Tile(1)->SlotLabel(), QStringLiteral("Left socket"));
        QVERIFY(again.Tile(1)->Included());
        QVERIFY(dialogs.boxes.empty());
    }

    void HeaderShowsTheImageItProgramsAndARefusedFileChangesNothing() {
        QTemporaryDir dir;
        const QString good = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
        const QString bad = dir.filePath(QStringLiteral("bad.hex"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "ZZ" is not hexadecimal, so parsing the record fails and UseSetup must refuse the file.
        f.write(":10000000ZZ\n");
        f.close();
        ScriptedDialogs dialogs;
        TestPorts ports;
        LineWindow window(dialogs, ports, nullptr);
        QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto, good}));
        auto text = [&](const char* name) {
            return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text("LineFile"), QStringLiteral("pattern_2048B.hex"));
        QVERIFY(text("LineSha256").startsWith(QStringLiteral("SHA-256 ")));
        // "SHA-256 " is 8 characters, followed by 12 characters of the digest.
        QCOMPARE(text("LineSha256").size(), 8 + 12);
        QVERIFY(text("LineChecksum").startsWith(QStringLiteral("Checksum ")));
        const QString checksum = text("LineChecksum");
        // The refusal shows one box and keeps the earlier image, checksum and file.
        QVERIFY(!window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto, bad}));
        QCOMPARE(dialogs.boxes.size(), 1u);
        QCOMPARE(text("LineFile"), QStringLiteral("pattern_2048B.hex"));
        QCOMPARE(text("LineChecksum"), checksum);
        QCOMPARE(window.Setup().file, good);
        QCOMPARE(text("LineTotals"), QStringLiteral("Pass 0  Fail 0"));
        // With no production line, totals start at zero and no serial numbers are offered.
        QCOMPARE(text("LineSerial"), QStringLiteral("No serial numbers"));
    }

    // The serial field parsed from "10h,1" lies inside the 2048-byte image, so each start asks
    // kSerialOverCodeQuestion before running.
    void SerialNumberOverTheCodeOnlyOnceTheOperatorSaysSo() {
        production::ProductionLine production;
        production.serial =
            std::make_unique<production::SerialAllocator>(*production::ParseSerialField("10h,1"));
        ScriptedDialogs dialogs;
        // false refuses the first start and nothing runs; true lets the second go, and the second
        // box shows the answer is not remembered between starts.
        dialogs.answers = {false, true};
        TestPorts ports;
        LineWindow window(dialogs, ports, &production);
        QVERIFY(window.UseSetup({QStringLiteral("AT89C2051"), Operation::Program,
                                 QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex")}));
        QVERIFY(window.AddPort(QStringLiteral("sim")));
        QVERIFY(!window.StartTile(0));
        QCOMPARE(dialogs.boxes.size(), 1u);
        QVERIFY(dialogs.boxes[0].text.endsWith(kSerialOverCodeQuestion));
        QVERIFY(!window.AnyRunning());
        QVERIFY(window.StartTile(0));
        QCOMPARE(dialogs.boxes.size(), 2u);
        QVERIFY(window.AnyRunning());
    }
};

QTEST_MAIN(LineWindowTest)
#include "LineWindowTest.moc"
