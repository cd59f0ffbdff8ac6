// SPDX-License-Identifier: GPL-3.0-or-later
// The serial number dialog: its preview is what the simulated chip receives, wrong settings are
// shown at their field and keep what was typed, and a refused choice comes back to be mended.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "SimBench.h"
#include "app/ProductionMenu.h"
#include "app/SerialDialog.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// The dialog's five inputs as a user would type them; address and step stay text so malformed
// entries can be tried.
struct Settings {
    QString address, first;
    int bytes;
    int format;  // in SerialFormat order: le, be, bcd, ascii
    QString step;
};

// Sets each input through its child widget, found by object name, so the dialog reacts as it does
// to typing: the tests read its error labels, preview and OK button straight afterwards.
void Fill(QDialog& dialog, const Settings& s) {
    dialog.findChild<QLineEdit*>("SerialAddress")->setText(s.address);
    dialog.findChild<QLineEdit*>("SerialFirst")->setText(s.first);
    dialog.findChild<QSpinBox*>("SerialBytes")->setValue(s.bytes);
    dialog.findChild<QComboBox*>("SerialFormat")->setCurrentIndex(s.format);
    dialog.findChild<QLineEdit*>("SerialStep")->setText(s.step);
}

}  // namespace

class SerialDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Traced: BCD from 299 step 7 programs 299 and 306, so the preview after two is 313; the ASCII
    // field then starts at 313, programs 313 and 320, and previews 327.
    void PreviewIsWhatTheNextChipGets() {
        SimBench b;
        SetUpPatternBench(b);
        auto* production = b.Form().findChild<ProductionMenu*>();

        // BCD from 299 in steps of 7, then ASCII: a new field starts after the numbers taken.
        for (const auto& [settings, nextAfterTwo] : {std::pair{Settings{"7F0h", "299", 3, 2, "7"}, 313},
                                                     std::pair{Settings{"7F0h", "299", 3, 3, "7"}, 327}}) {
            std::vector<std::uint8_t> preview;
            QString previewText;
            // Fires when the dialog shows: fills it, keeps the preview taken before OK, then
            // accepts.
            b.dialogs.onShow = [&](QDialog& window) {
                auto& dialog = static_cast<SerialDialog&>(window);
                Fill(dialog, settings);
                preview = dialog.PreviewBytes();
                previewText = dialog.findChild<QLabel*>("SerialPreviewText")->text();
                dialog.findChild<QPushButton*>("SerialOK")->click();
            };
            // Yes to the question about the field overlapping bytes the loaded pattern already
            // fills.
            b.dialogs.answers.push_back(true);  // the field lies over the pattern's bytes
            production->SerialNumberClick();
            QVERIFY(!preview.empty());
            // Two chips per setting: each chip's three bytes at 7F0h must match the preview
            // captured just before that pass.
            for (int pass = 0; pass < 2; ++pass) {
                QVERIFY(OneAutoPass(b));
                const auto& chip = b.programmer.Chip("01").Memory();
                QCOMPARE(std::vector<std::uint8_t>(chip.begin() + 0x7F0, chip.begin() + 0x7F3), preview);
                // Opened again, the dialog previews the number after the one just programmed.
                b.dialogs.onShow = [&](QDialog& window) {
                    auto& dialog = static_cast<SerialDialog&>(window);
                    preview = dialog.PreviewBytes();
                    previewText = dialog.findChild<QLabel*>("SerialPreviewText")->text();
                };
                production->SerialNumberClick();  // cancelled: the field stays
            }
            // The label's trailing number shows which value the next chip gets after two passes.
            QVERIFY2(previewText.endsWith(QStringLiteral("(number %1)").arg(nextAfterTwo)),
                     qPrintable(previewText));
        }
        const auto& chip = b.programmer.Chip("01").Memory();
        // The last chip holds 320 as three ASCII digits.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(chip.data()) + 0x7F0, 3), QByteArray("320"));
    }

    // Each bad setting must put its message only at its own field, disable OK, give no field and
    // leave the typed text untouched.
    void WrongSettingsAreShownAtTheirFieldAndKeepWhatWasTyped() {
        struct Case {
            const char* name;
            Settings settings;
            const char* errorAt;
            const char* says;
        };
        // Traced limits: 7FFh plus 2 bytes needs 800h, beyond the 07FFh end; FFFEh plus 4 bytes
        // reaches 10001h; 70000 exceeds 65535 for 2 bytes; 2 BCD bytes hold at most 9999.
        const Case cases[] = {
            {"address not hex", {"7G0h", "1", 2, 0, "1"}, "SerialAddressError", "is not a hex address"},
            {"past the part's end", {"7FFh", "1", 2, 0, "1"}, "SerialAddressError", "past the part's end"},
            {"past FFFFh", {"FFFEh", "1", 4, 0, "1"}, "SerialAddressError", "runs past FFFFh"},
            {"first not a number", {"7F0h", "12x", 2, 0, "1"}, "SerialFirstError", "is not a decimal number"},
            {"first too large",
             {"7F0h", "70000", 2, 0, "1"},
             "SerialFirstError",
             "does not fit in 2 byte(s) as le"},
            {"bcd too large", {"7F0h", "10000", 2, 2, "1"}, "SerialFirstError", "as bcd"},
            {"step zero", {"7F0h", "1", 2, 0, "0"}, "SerialStepError", "give a decimal number from 1"},
        };
        HexImage blank;
        blank.fill(0xFF);
        for (const Case& c : cases) {
            // An empty starting text, an all-FFh image and a part ending at 07FFh.
            SerialDialog dialog(QString(), {blank, 0x07FF, {}});
            Fill(dialog, c.settings);
            const QString error = dialog.findChild<QLabel*>(c.errorAt)->text();
            QVERIFY2(error.contains(QString::fromLatin1(c.says)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, error)));
            for (const char* other : {"SerialAddressError", "SerialFirstError", "SerialStepError"}) {
                if (QByteArray(other) != c.errorAt)
                    QVERIFY2(dialog.findChild<QLabel*>(other)->text().isEmpty(), c.name);
            }
            QVERIFY2(!dialog.findChild<QPushButton*>("SerialOK")->isEnabled(), c.name);
            QVERIFY2(!dialog.Field().has_value(), c.name);
            QCOMPARE(dialog.findChild<QLineEdit*>("SerialAddress")->text(), c.settings.address);
            QCOMPARE(dialog.findChild<QLineEdit*>("SerialFirst")->text(), c.settings.first);
        }

        // Mended, the same dialog takes it, in the one-line form the command line reads.
        SerialDialog dialog(QString(), {blank, 0x07FF, {}});
        // Starts with the bad first number so the mend below must clear its error.
        Fill(dialog, {"7F0h", "12x", 2, 1, "1"});
        dialog.findChild<QLineEdit*>("SerialFirst")->setText(QStringLiteral("12"));
        QVERIFY(dialog.findChild<QLabel*>("SerialFirstError")->text().isEmpty());
        dialog.findChild<QPushButton*>("SerialOK")->click();
        QCOMPARE(dialog.Text(), QStringLiteral("07F0h,12,bytes=2,format=be,step=1"));
        // Fed back in as the starting text, the one-line form parses to the same first number.
        QCOMPARE(SerialDialog(dialog.Text(), {blank, 0x07FF, {}}).Field()->first, 12u);
    }

    // askSerial stands in for the dialog and keeps returning a choice past the part's end.
    void ARefusedChoiceIsOfferedAgainAsTyped() {
        SimBench b;
        b.Form().SelectDeviceChange(kPatternPart);
        auto* production = b.Form().findChild<ProductionMenu*>();
        QStringList offered;
        production->askSerial = [&](const QString& current) {
            offered << current;
            return std::optional<QString>("7FEh,1,bytes=4");  // past the part's end: refused
        };
        production->SerialNumberClick();
        production->SerialNumberClick();
        // The second ask is given the refused text rather than the earlier empty one.
        QCOMPARE(offered, QStringList({QString(), QStringLiteral("7FEh,1,bytes=4")}));
        // One message box per refused click.
        QCOMPARE(b.dialogs.boxes.size(), std::size_t{2});
    }
};

// QTEST_MAIN builds a main that runs each private slot in turn.
QTEST_MAIN(SerialDialogTest)
#include "SerialDialogTest.moc"
