// SPDX-License-Identifier: GPL-3.0-or-later
// A whole working session at the window, against the simulated programmer on the virtual clock:
// port, part and file, then Program, Verify, Read and Auto with Run presses, Stop answered No and
// Yes, Exit, and closing the window in the middle of a pass.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "SimBench.h"
#include "link/ControlBytes.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// 2048 bytes from 0000h, every byte `value`, in records of 16.
QByteArray Filled2K(int value) {
    QByteArray text;
    for (int a = 0; a < 0x800; a += 16) {
        int sum = 0x10 + (a >> 8) + (a & 0xFF) + 16 * value;
        text += QStringLiteral(":10%1%2%3\r\n")
                    .arg(a, 4, 16, QLatin1Char('0'))
                    .arg(QStringLiteral("00") +
                         QString(QStringLiteral("%1")).arg(value, 2, 16, QLatin1Char('0')).repeated(16))
                    .arg((0x100 - (sum & 0xFF)) & 0xFF, 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .toLatin1();
    }
    return text + ":00000001FF\r\n";
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

const QString kFixture = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
constexpr int kAT89C2051 = 1;  // end 07FFh, algorithm code 01, two lock bits
}  // namespace

class SessionTest : public QObject {
    Q_OBJECT

private:
    struct Bench : SimBench {
        QPushButton* Button(const char* name) { return Form().findChild<QPushButton*>(name); }
        QString Text(const char* name) {
            if (auto* l = Form().findChild<QLabel*>(name))
                return l->text();
            return Form().findChild<QLineEdit*>(name)->text();
        }
        QStringList Lines() {
            QStringList lines;
            for (int n = 1; n <= 6; ++n)
                lines << Text(QStringLiteral("DisplayRun%1").arg(n).toLatin1().constData());
            return lines;
        }
        void ClickAt(Millis at, const char* button) {
            clock.At(at, [this, button] { Button(button)->click(); });
        }
        // Runs a Device command: `passes` presses of Run, each once the window waits for it again,
        // then Exit.
        void Run(Operation op, int passes) {
            int pressed = 0;
            std::function<void()> next = [&] {
                if (pressed < passes && Button("StartRun")->isEnabled()) {
                    ++pressed;
                    Button("StartRun")->click();
                } else if (pressed == passes && Button("StartRun")->isEnabled()) {
                    Button("StopRun")->click();
                    return;
                }
                clock.After(50, next);
            };
            clock.After(50, next);
            Form().RunDeviceCommand(op);
        }
        // blink.hex in `dir` holding `content`; port "Com1", the AT89C2051 and the file loaded, as a
        // bench user begins. Gives the file's path.
        QString Start(const QTemporaryDir& dir, const QByteArray& content) {
            const QString path = dir.filePath(QStringLiteral("blink.hex"));
            WriteFile(path, content);
            Form().SelectComPortChange(0);
            Form().SelectDeviceChange(kAT89C2051);
            dialogs.openNames.push_back(path);
            Form().FileOpen1Execute();
            return path;
        }
        std::size_t Count(std::uint8_t byte) {
            const std::string sent = line.SentBytes();
            return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), static_cast<char>(byte)));
        }
    };

    // What the chip holds from 0000h to 07FFh.
    static QByteArray ChipContent(Bench& b) {
        const auto& cells = b.programmer.Chip("01").Memory();
        return QByteArray(reinterpret_cast<const char*>(cells.data()), 0x800);
    }
    static QByteArray BufferContent(Bench& b) {
        const auto& buf = b.Form().GetWorkspace().Buffer.HexBuffer;
        return QByteArray(reinterpret_cast<const char*>(buf.data()), 0x800);
    }

private slots:
    // The loaded file is rebuilt (or deleted) while the window waits for Run: the next Program
    // pass asks first, once, and programs what the answer chose.
    void FileChangedOnDiskBeforeProgram_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("chipByte");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("statusAfter");  // what the status bar says after the passes
        QTest::newRow("rebuilt, load it again") << "rewrite" << true << 0x22 << "Question"
                                                << "";
        QTest::newRow("rebuilt, keep the buffer") << "rewrite" << false << 0x11 << "Question"
                                                  << "blink.hex changed on disk";
        QTest::newRow("deleted") << "delete" << false << 0x11 << "Plain"
                                 << "blink.hex is no longer on disk; the buffer keeps it as loaded";
    }
    void FileChangedOnDiskBeforeProgram() {
        QFETCH(QString, change);
        QFETCH(bool, answer);
        QFETCH(int, chipByte);
        QFETCH(QString, box);
        QFETCH(QString, statusAfter);
        QTemporaryDir dir;
        Bench b;
        const QString path = b.Start(dir, Filled2K(0x11));
        QCOMPARE(b.Text("Buffer_Sum"), QStringLiteral("8800H"));  // 2048 x 11h

        if (change == QStringLiteral("rewrite")) {
            WriteFile(path, Filled2K(0x22));
        } else {
            QVERIFY(QFile::remove(path));
        }
        QTRY_VERIFY(b.Form().statusBar()->currentMessage().startsWith(QStringLiteral("blink.hex")));
        b.dialogs.answers.push_back(answer);
        b.Run(Operation::Program, 2);  // two chips, one question
        QCOMPARE(b.dialogs.boxes.size(), std::size_t(1));
        const QString name = QStringLiteral("blink.hex");
        if (box == QStringLiteral("Question")) {
            QCOMPARE(b.dialogs.boxes[0],
                     (Box{Box::Kind::Question, name + " changed on disk. Load it again?"}));
        } else {
            QCOMPARE(b.dialogs.boxes[0],
                     (Box{Box::Kind::Plain, name + " is no longer on disk; the buffer keeps it as loaded"}));
        }
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 2"));
        QCOMPARE(ChipContent(b), QByteArray(0x800, char(chipByte)));
        QCOMPARE(b.Text("Buffer_Sum"), chipByte == 0x22 ? QStringLiteral("1000H") : QStringLiteral("8800H"));
        QCOMPARE(b.Form().statusBar()->currentMessage(), statusAfter);
    }

    // The file is rewritten with a bad line (or cut mid-record, as a build caught half written
    // leaves it) and Run asks to load it again: the load fails, so no pass starts and nothing is
    // counted; the buffer shown stays the one loaded before, which a later pass programs. Cancel
    // (or Esc) on the question does the same without a load.
    void ReloadThatFailsOrIsCancelledStartsNoPass_data() {
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<int>("answer");
        const QByteArray good = Filled2K(0x22);
        const qsizetype middle = good.indexOf(":10040000");
        QTest::newRow("bad line") << good.left(middle) + " junk\r\n" + good.mid(middle)
                                  << int(Question::Answer::Yes);
        QTest::newRow("cut in a record") << good.left(middle + 20) << int(Question::Answer::Yes);
        QTest::newRow("cancelled") << good << int(Question::Answer::Cancel);
    }
    void ReloadThatFailsOrIsCancelledStartsNoPass() {
        QFETCH(QByteArray, rewritten);
        QFETCH(int, answer);
        const bool cancelled = Question::Answer(answer) == Question::Answer::Cancel;
        QTemporaryDir dir;
        Bench b;
        const QString path = b.Start(dir, Filled2K(0x11));
        const QByteArray chipBefore = ChipContent(b);
        WriteFile(path, rewritten);

        b.dialogs.answers = {Question::Answer(answer)};
        bool runStillOffered = false;
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        b.clock.At(b.clock.Now() + 3000, [&] {
            runStillOffered = b.Button("StartRun")->isEnabled();
            b.Button("StopRun")->click();  // Exit
        });
        b.Form().RunDeviceCommand(Operation::Program);
        QVERIFY(runStillOffered);
        QCOMPARE(b.dialogs.questions.size(), std::size_t(1));
        QVERIFY(b.dialogs.questions[0].cancel);
        QCOMPARE(b.dialogs.boxes.size(), std::size_t(cancelled ? 1 : 2));
        QCOMPARE(b.dialogs.boxes[0].kind, Box::Kind::Question);
        if (!cancelled)
            QCOMPARE(b.dialogs.boxes[1].kind, Box::Kind::Error);
        QCOMPARE(b.Text("SelectFileName"), QStringLiteral("blink.hex"));
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 0"));
        QCOMPARE(b.Text("FailCount"), QStringLiteral("Failure : 0"));
        QCOMPARE(ChipContent(b), chipBefore);
        QCOMPARE(BufferContent(b), QByteArray(0x800, char(0x11)));
        QCOMPARE(b.Text("Buffer_Sum"), QStringLiteral("8800H"));
        QCOMPARE(b.Text("Buffer_End"), QStringLiteral("07FFH"));

        // Asked again at the next Run; No programs the buffer the window shows.
        b.dialogs.answers = {false};
        b.Run(Operation::Program, 1);
        QCOMPARE(b.dialogs.boxes.size(), std::size_t(cancelled ? 2 : 3));
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 1"));
        QCOMPARE(ChipContent(b), QByteArray(0x800, char(0x11)));
    }

    // A Read that fails part-way leaves the file's buffer and its fields: a Save or a Program after
    // it uses the file, not a half-read chip under the file's name.
    void FailedReadLeavesTheLoadedFile() {
        QTemporaryDir dir;
        Bench b;
        b.Start(dir, Filled2K(0x11));
        b.programmer.Chip("01").Fill(0x77);
        b.programmer.Faults().Add(sim::WrongChecksum({sim::Exchange::Read, 3}));
        b.Run(Operation::Read, 1);
        QCOMPARE(b.Lines()[0], QStringLiteral("ReadChecksum Error"));
        QCOMPARE(b.Text("FailCount"), QStringLiteral("Failure : 1"));
        QCOMPARE(BufferContent(b), QByteArray(0x800, char(0x11)));
        QCOMPARE(b.Text("SelectFileName"), QStringLiteral("blink.hex"));
        QCOMPARE(b.Text("Buffer_End"), QStringLiteral("07FFH"));
        QCOMPARE(b.Text("Buffer_Sum"), QStringLiteral("8800H"));
    }

    void AWorkingSession() {
        Bench b;
        // Port, part, file.
        b.Form().SelectComPortChange(0);
        QCOMPARE(b.Text("QOR_Code"), QStringLiteral("SM/03/0101"));
        b.Form().findChild<QComboBox*>("SelectDevice")->setCurrentIndex(kAT89C2051);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        QCOMPARE(b.Text("SelectFileName"), QStringLiteral("pattern_2048B.hex"));
        QCOMPARE(b.Text("Buffer_End"), QStringLiteral("07FFH"));
        QCOMPARE(b.Text("Buffer_Sum"), QStringLiteral("FC00H"));

        // Program, one chip.
        b.Run(Operation::Program, 1);
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 1"));
        QCOMPARE(ChipContent(b), BufferContent(b));

        // Verify, two chips (the same one twice): two passes, two ENQ.
        const std::size_t enqBefore = b.Count(ctl::ENQ);
        b.Run(Operation::Verify, 2);
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 3"));
        QCOMPARE(b.Count(ctl::ENQ), enqBefore + 2);

        // Stop during a program pass, answered No: the pass goes on and passes.
        b.programmer.Chip("01").Erase();
        b.dialogs.answers.push_back(false);
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        b.ClickAt(b.clock.Now() + 400, "StopRun");  // well inside the transfer
        b.clock.At(b.clock.Now() + 6000, [&] { b.Button("StopRun")->click(); });
        QString captionDuringPass;
        b.clock.At(b.clock.Now() + 300, [&] { captionDuringPass = b.Button("StopRun")->text(); });
        b.Form().RunDeviceCommand(Operation::Program);
        QCOMPARE(captionDuringPass, QStringLiteral("Stop"));
        QCOMPARE(b.dialogs.boxes,
                 (std::vector<Box>{{Box::Kind::Question, "Do you want to Stop Command..?"}}));
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 4"));
        QCOMPARE(ChipContent(b), BufferContent(b));

        // Stop during a verify pass, answered Yes: Break, abort line, one failure, CAN last.
        b.dialogs.boxes.clear();
        b.dialogs.answers.push_back(true);
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        b.ClickAt(b.clock.Now() + 400, "StopRun");
        b.Form().RunDeviceCommand(Operation::Verify);
        QCOMPARE(b.dialogs.boxes.size(), std::size_t(1));
        QCOMPARE(b.Lines()[0], QStringLiteral("Verify.......Break"));
        QCOMPARE(b.Lines()[1], QStringLiteral("Command......Abort"));
        QCOMPARE(b.Text("FailCount"), QStringLiteral("Failure : 1"));
        QCOMPARE(b.line.SentBytes().back(), char(ctl::CAN));
        QCOMPARE(b.Text("DisplayCommand"), QStringLiteral("No Command Select?"));

        // Read a chip with other content: the buffer takes it, the file name goes.
        std::vector<std::uint8_t> other(0x800);
        for (std::size_t i = 0; i < other.size(); ++i)
            other[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        b.programmer.Chip("01").Erase();
        b.programmer.Chip("01").Fill(other);
        b.Run(Operation::Read, 1);
        QCOMPARE(BufferContent(b), ChipContent(b));
        QVERIFY(b.Text("SelectFileName").isEmpty());
        QCOMPARE(b.Text("Buffer_End"), QStringLiteral("07FFH"));
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 5"));

        // Auto on a fresh chip: five steps, one success, one ENQ after the lock reply.
        b.programmer.Chip("01").Erase();
        const std::size_t enqs = b.Count(ctl::ENQ);
        QStringList linesAfterPass;
        int gaugeMax = 0;
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        std::function<void()> watch = [&] {
            if (b.Button("StartRun")->isEnabled() && b.Lines()[5] == QStringLiteral("Auto Program..Pass")) {
                linesAfterPass = b.Lines();
                gaugeMax = b.Form().findChild<QProgressBar*>("PercentRun")->maximum();
                b.Button("StopRun")->click();
                return;
            }
            b.clock.After(50, watch);
        };
        b.clock.After(100, watch);
        b.Form().RunDeviceCommand(Operation::Auto);
        QCOMPARE(linesAfterPass,
                 QStringList({"Erase.........Pass", "Blank.........Pass", "Program.......Pass",
                              "Verify........Pass", "Lock..........Pass", "Auto Program..Pass"}));
        QCOMPARE(gaugeMax, 0x7FF);
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 6"));
        QCOMPARE(b.Count(ctl::ENQ), enqs + 1);
        QCOMPARE(ChipContent(b), BufferContent(b));
        QCOMPARE(b.programmer.Chip("01").LockLevel(), 2);
        QCOMPARE(b.Text("FailCount"), QStringLiteral("Failure : 1"));
        // Exit emptied the lines.
        QCOMPARE(b.Lines(), QStringList(6, QString()));
        QVERIFY(b.dialogs.boxes.size() == 1 && !b.dialogs.unanswered);
    }

    // The result line and the gauge are set a few times a second during a pass, not per character,
    // yet they follow it while it runs and show the exact last values when it ends.
    void ResultLineAndGaugeFollowAReadAndEndExact() {
        Bench b;
        b.Form().show();
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        auto* gauge = b.Form().findChild<QProgressBar*>("PercentRun");
        QStringList lines;
        QList<int> values;
        int endValue = -1;
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        std::function<void()> watch = [&] {
            if (b.Button("StartRun")->isEnabled() && !lines.isEmpty()) {
                endValue = gauge->value();
                b.Button("StopRun")->click();
                return;
            }
            if (!b.Button("StartRun")->isEnabled()) {
                if (lines.isEmpty() || lines.back() != b.Lines()[0])
                    lines << b.Lines()[0];
                values << gauge->value();
            }
            b.clock.After(50, watch);
        };
        b.clock.After(100, watch);
        b.Form().RunDeviceCommand(Operation::Read);
        // About 1.2 s of line for 2 KiB: the address moved on many times, the gauge never back.
        QVERIFY2(lines.size() > 5, qPrintable(lines.join('|')));
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(values.back() > values.front());
        QCOMPARE(endValue, 0x7FF);
        QCOMPARE(b.Text("PassCount"), QStringLiteral("Success : 1"));
    }

    void ClosingTheWindowInTheMiddleOfAuto() {
        Bench b;
        b.Form().show();
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(kFixture);
        b.Form().FileOpen1Execute();
        b.ClickAt(b.clock.Now() + 60, "StartRun");
        // Close while the program step sends its blocks.
        std::function<void()> watch = [&] {
            if (b.Lines()[2].startsWith(QStringLiteral("Program......."))) {
                b.Form().close();
                return;
            }
            b.clock.After(20, watch);
        };
        b.clock.After(20, watch);
        b.Form().RunDeviceCommand(Operation::Auto);
        QVERIFY(!b.Form().isVisible());
        QVERIFY(b.dialogs.boxes.empty());  // no stop question on the way out
        QCOMPARE(b.Lines()[2], QStringLiteral("Program......Break"));
        QCOMPARE(b.Lines()[3], QStringLiteral("Command......Abort"));
        QCOMPARE(b.line.SentBytes().back(), char(ctl::CAN));
        QCOMPARE(b.programmer.Firmware().CanCount() > 0, true);
    }
};

QTEST_MAIN(SessionTest)
#include "SessionTest.moc"
