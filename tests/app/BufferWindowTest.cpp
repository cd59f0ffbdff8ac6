// SPDX-License-Identifier: GPL-3.0-or-later
// File > Search and Compare against the simulated programmer on the virtual clock: the compare
// list is the chip's known differences and leaves the buffer alone, a failed Verify offers it,
// and go-to and find land on the right bytes.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>

#include "SimBench.h"
#include "app/BufferWindow.h"
#include "app/ProductionMenu.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// The window at the bench with the fixture loaded and the AT89C2051 chosen.
struct Bench : SimBench {
    // SetUpPatternBench runs first, so the BufferWindow looked up next already belongs to a form
    // that has the fixture loaded and the AT89C2051 chosen.
    Bench() {
        SetUpPatternBench(*this);
        // findChild gives nullptr when the form has no BufferWindow child, and every test uses
        // window straight through this pointer.
        window = Form().findChild<BufferWindow*>();
    }
    // A reference into the workspace, so tests that write into the buffer see it here, while tests
    // that declare `const HexImage before = b.Buffer()` hold a copy taken at that moment.
    const HexImage& Buffer() { return Form().GetWorkspace().Buffer.HexBuffer; }
    // The chip holds the buffer's bytes, then `changes` (address, value).
    void ChipHolds(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> changes) {
        // The chip named "01" on the simulated programmer is the one the compare and verify runs
        // read in these tests.
        sim::Chip& chip = programmer.Chip("01");
        // The first 0x800 bytes (2048, the AT89C2051's 0000H..07FFH) are copied first, so with no
        // changes the chip matches the buffer byte for byte.
        chip.Fill(std::span(Buffer().data(), 0x800));
        // Each change then overwrites one byte at its address, so a change equal to the buffer's
        // byte there makes no difference at all.
        for (const auto& [at, value] : changes)
            chip.Fill(std::span(&value, 1), at);
    }
    // Columns are address, buffer byte and chip byte, as the compare test shows: row 1 reads
    // "0123H", the buffer's byte and "5A"; item() is nullptr for a row that does not exist.
    QStringList ListRow(int row) {
        auto* list = window->findChild<QTableWidget*>("DifferenceList");
        return {list->item(row, 0)->text(), list->item(row, 1)->text(), list->item(row, 2)->text()};
    }
    // The same label carries the difference total and, when the read fails, the reason.
    QString Count() { return window->findChild<QLabel*>("DifferenceCount")->text(); }
    BufferWindow* window = nullptr;
};

}  // namespace

class BufferWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Only the first four File entries are compared, so entries after them can change without
    // failing this test.
    void EntryStandsBesideTheBufferViewer() {
        Bench b;
        QStringList entries;
        for (QAction* a : b.Form().findChild<QMenu*>("File1")->actions())
            entries << a->text();
        QCOMPARE(entries.mid(0, 4), QStringList({"&Open", "&Save", "&Buffer", "Search and &Compare..."}));
        b.Form().findChild<QAction*>("FileSearch1")->trigger();
        QVERIFY(b.window->isVisible());
        QVERIFY(!b.window->isModal());
        // dialogs.shown collects the windows opened modally through the scripted dialogs; empty
        // means only the non-modal search window appeared.
        QVERIFY(b.dialogs.shown.isEmpty());  // File > Buffer's viewer was not involved
    }

    void CompareListsTheChipsKnownDifferencesAndKeepsTheBuffer() {
        Bench b;
        // Differences at the first, a middle and the last address check that both ends of the
        // 0000H..07FFH range are compared; the pattern's bytes at these addresses must differ from
        // the values given here.
        b.ChipHolds({{0x0000, 0x00}, {0x0123, 0x5A}, {0x07FF, 0xFF}});
        const HexImage before = b.Buffer();
        const QString sum = b.Form().findChild<QLineEdit*>("Buffer_Sum")->text();
        b.window->show();
        b.window->CompareWithChip();
        QVERIFY(b.window->ChipRead());

        // Each entry is {address, buffer byte, chip byte}, in ascending address order.
        const std::vector<ByteDifference> expected{
            {0x0000, before[0x0000], 0x00}, {0x0123, before[0x0123], 0x5A}, {0x07FF, before[0x07FF], 0xFF}};
        QVERIFY(b.window->Differences().listed == expected);
        QCOMPARE(b.window->Differences().total, std::size_t{3});
        // arg(value, 2, 16, '0') pads to two hex digits and toUpper() matches the list's capitals,
        // so a buffer byte of 0x0A would read "0A".
        QCOMPARE(b.ListRow(1),
                 QStringList(
                     {"0123H", QStringLiteral("%1").arg(before[0x123], 2, 16, QChar('0')).toUpper(), "5A"}));
        QCOMPARE(b.Count(), QStringLiteral("3 differences from 0000H to 07FFH"));

        // The chip went into a scratch image: buffer, file name, checksum and counters as they were.
        QVERIFY(b.Buffer() == before);
        QCOMPARE(b.Form().findChild<QLineEdit*>("SelectFileName")->text(),
                 QStringLiteral("pattern_2048B.hex"));
        QCOMPARE(b.Form().findChild<QLineEdit*>("Buffer_Sum")->text(), sum);
        // Success still at 0: reading the chip for a compare does not count as a pass.
        QCOMPARE(b.Form().findChild<QLabel*>("PassCount")->text(), QStringLiteral("Success : 0"));
        QCOMPARE(b.Form().findChild<QLabel*>("DisplayRun1")->text(), QStringLiteral("Read..........Pass"));

        // An erased chip differs everywhere the pattern is not FFh: counted whole, listed up to 1000.
        b.programmer.Chip("01").Erase();
        b.window->CompareWithChip();
        QVERIFY(b.window->ChipRead());
        // Counted from the snapshot: after Erase every chip byte reads FFh, so each pattern byte
        // that is not FFh is one difference.
        std::size_t notBlank = 0;
        for (std::size_t a = 0; a < 0x800; ++a)
            notBlank += before[a] != 0xFF;
        QCOMPARE(b.window->Differences().total, notBlank);
        // The list stops at 1000 entries while total keeps counting, so the pattern must hold more
        // than 1000 non-FFh bytes for this check.
        QCOMPARE(b.window->Differences().listed.size(), std::size_t{1000});
        QCOMPARE(
            b.Count(),
            QStringLiteral("%1 differences from 0000H to 07FFH; the first 1000 are listed").arg(notBlank));
    }

    void AChipThatCannotBeReadSaysWhyAndListsNothing() {
        Bench b;
        b.ChipHolds({{0x0010, 0x00}});
        b.window->show();
        b.window->CompareWithChip();
        QVERIFY(b.window->ChipRead());
        // The fault goes in only after a good compare, so the failure below comes from the
        // injected checksum fault and not from the setup.
        b.programmer.Faults().Add(sim::WrongChecksum({sim::Exchange::Read, 1}));
        const HexImage before = b.Buffer();
        b.window->CompareWithChip();
        QVERIFY(!b.window->ChipRead());
        QCOMPARE(b.Count(), QStringLiteral("The chip could not be read: ReadChecksum Error"));
        // The earlier compare listed one row; zero rows now shows that a failed read clears the
        // old list.
        QCOMPARE(b.window->findChild<QTableWidget*>("DifferenceList")->rowCount(), 0);
        QVERIFY(b.Buffer() == before);
        // A failed compare read is not counted on the form's failure counter either.
        QCOMPARE(b.Form().findChild<QLabel*>("FailCount")->text(), QStringLiteral("Failure : 0"));
    }

    void StopDuringTheChipReadAsksAndBreaksOff() {
        Bench b;
        b.window->show();
        auto* button = b.window->findChild<QPushButton*>("CompareWithChip");
        QString during;
        // Fires at virtual time +300, while the chip read is still running, and records the
        // button's text at that moment.
        b.clock.At(b.clock.Now() + 300, [&] {
            during = button->text();
            button->click();  // Stop: the next wait asks
        });
        // The one scripted answer is used by the question that Stop raises; answering true breaks
        // off the read.
        b.dialogs.answers.push_back(true);
        const HexImage before = b.Buffer();
        b.window->CompareWithChip();
        QVERIFY(!b.window->ChipRead());
        QCOMPARE(during, QStringLiteral("Stop"));
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{1});
        QCOMPARE(b.dialogs.boxes[0].kind, Box::Kind::Question);
        QCOMPARE(b.Count(), QStringLiteral("The chip could not be read: Read.........Break"));
        // Once the read is broken off, the button goes back to its idle text and is usable again.
        QCOMPARE(button->text(), kCompareWithChip);
        QVERIFY(button->isEnabled());
        QVERIFY(b.Buffer() == before);
        QCOMPARE(b.Form().State(), RunState::Idle);
    }

    void AFailedVerifyOffersTheList() {
        Bench b;
        b.ChipHolds({{0x0456, 0x00}});
        auto* offer = b.Form().findChild<QPushButton*>("CompareOffer");
        QVERIFY(offer != nullptr);
        b.Form().show();
        auto* start = b.Form().findChild<QPushButton*>("StartRun");
        // The verify waits for the operator's Run, so StartRun is clicked 60 after the command
        // starts.
        b.clock.At(b.clock.Now() + 60, [start] { start->click(); });
        b.Form().RunDeviceCommand(Operation::Verify);
        QVERIFY(b.Form().findChild<QLabel*>("DisplayRun1")->text().startsWith("Verify...Fail:"));
        QVERIFY(offer->isVisible());
        // A later status-bar message must not replace the offer, which stays until it is clicked
        // or the next operation.
        b.Form().statusBar()->showMessage(QStringLiteral("pattern_2048B.hex changed on disk"));
        QVERIFY(offer->isVisible());  // not hidden by the news

        offer->click();
        QVERIFY(!offer->isVisible());
        QVERIFY(b.window->isVisible());
        QCOMPARE(b.window->Differences().total, std::size_t{1});
        QCOMPARE(b.ListRow(0).at(0), QStringLiteral("0456H"));

        // The next operation takes the offer away; a verify that passes makes none.
        b.ChipHolds({});
        b.clock.At(b.clock.Now() + 60, [start] { start->click(); });
        // StopRun is scheduled long after the Run click so that RunDeviceCommand returns after the
        // passing verify.
        b.clock.At(b.clock.Now() + 10'000, [&b] { b.Form().findChild<QPushButton*>("StopRun")->click(); });
        b.Form().RunDeviceCommand(Operation::Verify);
        QCOMPARE(b.Form().findChild<QLabel*>("PassCount")->text(), QStringLiteral("Success : 1"));
        QVERIFY(!offer->isVisible());
    }

    void GoToAndFindLandOnTheirBytes() {
        Bench b;
        b.window->show();
        auto* dump = b.window->findChild<QPlainTextEdit*>("BufferDump");
        auto* goTo = b.window->findChild<QLineEdit*>("GoToAddress");
        auto* goToError = b.window->findChild<QLabel*>("GoToError");
        // The first four characters of the cursor's line are its row address.
        auto cursorRow = [dump] { return dump->textCursor().block().text().left(4); };
        QCOMPARE(dump->document()->blockCount(), 0x80);

        // Lower case and a trailing h are accepted.
        QVERIFY(b.window->GoTo(QStringLiteral("7f3h")));
        QCOMPARE(cursorRow(), QStringLiteral("07F0"));
        // 800 is one past the last address 07FFH; xyz is not hex.
        for (const QString& bad : {QStringLiteral("800"), QStringLiteral("xyz")}) {
            goTo->setText(bad);
            QVERIFY(!b.window->GoTo(bad));
            QVERIFY(!goToError->text().isEmpty());
            QCOMPARE(goTo->text(), bad);  // what was typed stays to be mended
        }

        // A name in the buffer twice: found forwards from the address gone to, backwards, as text
        // and as hex bytes.
        HexImage& buffer = b.Form().GetWorkspace().Buffer.HexBuffer;
        for (std::size_t at : {0x0125u, 0x0600u}) {
            for (std::size_t i = 0; i < 5; ++i)
                buffer[at + i] = static_cast<std::uint8_t>("KVQOR"[i]);
        }
        auto* find = b.window->findChild<QLineEdit*>("FindText");
        auto* kind = b.window->findChild<QComboBox*>("FindKind");
        // Index 1 searches for text, index 0 for hex bytes.
        kind->setCurrentIndex(1);
        find->setText(QStringLiteral("KVQOR"));
        using At = std::optional<std::uint16_t>;
        // Go-to sets where the search starts.
        QVERIFY(b.window->GoTo(QStringLiteral("0")));
        QCOMPARE(b.window->Find(SearchDirection::Next), At(0x0125));
        QCOMPARE(cursorRow(), QStringLiteral("0120"));
        QCOMPARE(b.window->Find(SearchDirection::Next), At(0x0600));
        // An empty result past the last copy: the search does not wrap round to the start.
        QCOMPARE(b.window->Find(SearchDirection::Next), At());
        QCOMPARE(b.window->Find(SearchDirection::Previous), At(0x0125));
        QVERIFY(b.window->GoTo(QStringLiteral("7FF")));
        // Going backwards from 07FFH finds the nearer copy at 0600H.
        QCOMPARE(b.window->Find(SearchDirection::Previous), At(0x0600));
        kind->setCurrentIndex(0);
        find->setText(QStringLiteral("4b 56 51"));
        QVERIFY(b.window->GoTo(QStringLiteral("200")));
        // Going forwards from 0200H passes over 0125H and lands on 0600H, where the second copy of
        // the name starts.
        QCOMPARE(b.window->Find(SearchDirection::Next), At(0x0600));

        auto* findError = b.window->findChild<QLabel*>("FindError");
        kind->setCurrentIndex(0);
        // "1" is an odd number of hex digits and "GG" is not hex: both count as input errors, and
        // the typed text stays.
        for (const QString& bad : {QStringLiteral("1"), QStringLiteral("GG")}) {
            find->setText(bad);
            QVERIFY(!b.window->Find(SearchDirection::Next));
            QVERIFY(!findError->text().isEmpty());
            QCOMPARE(find->text(), bad);
        }
        // Nine valid bytes that occur nowhere give kNotFound, which is a different message from
        // the input errors above.
        find->setText(QStringLiteral("01 02 03 04 05 06 07 08 09"));
        QVERIFY(!b.window->Find(SearchDirection::Next));
        QCOMPARE(findError->text(), kNotFound);
    }

    void ShowsTheSerialNumberFieldInUse() {
        Bench b;
        auto* production = b.Form().findChild<ProductionMenu*>();
        // 300 is 012CH, so a two-byte big-endian field at 07F0H holds 01 then 2C, as the label
        // below shows.
        production->askSerial = [](const QString&) {
            return std::optional<QString>("7F0h,300,bytes=2,format=be");
        };
        // The answer confirms writing the field over bytes the pattern already holds.
        b.dialogs.answers.push_back(true);  // over the pattern's bytes
        production->SerialNumberClick();
        b.window->show();
        QCOMPARE(b.window->findChild<QLabel*>("SerialFieldShown")->text(),
                 QStringLiteral("Serial number 07F0H..07F1H, next 300 (be): 01 2C"));
        auto* dump = b.window->findChild<QPlainTextEdit*>("BufferDump");
        QCOMPARE(dump->extraSelections().size(), 4);  // two bytes, each in hex and as a character
    }
};

QTEST_MAIN(BufferWindowTest)
#include "BufferWindowTest.moc"
