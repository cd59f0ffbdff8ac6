// SPDX-License-Identifier: GPL-3.0-or-later
// The pass's times in the status bar, on the virtual clock against the simulated programmer: the
// time left during Program comes true, and the time a pass took is the time it ran.

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "SimBench.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

Millis Seconds(const QString& text, const QString& after) {
    const QRegularExpression pattern(after + QStringLiteral(" (\\d+):(\\d\\d)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return -1;
    return (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000;
}

struct Sample {
    Millis at;
    QString times;
    QString line;
};

}  // namespace

class PassTimesTest : public QObject {
    Q_OBJECT

private slots:
    void TimeLeftComesTrueAndThePassTookWhatItRan() {
        SimBench b;
        SetUpPatternBench(b);
        b.programmer.Chip("01").Erase();
        auto* times = b.Form().findChild<QLabel*>("PassTime");
        auto* line = b.Form().findChild<QLabel*>("DisplayRun1");
        auto* start = b.Form().findChild<QPushButton*>("StartRun");
        auto* stop = b.Form().findChild<QPushButton*>("StopRun");
        QVERIFY(times != nullptr);
        QCOMPARE(times->text(), QString());  // nothing before the first pass

        std::vector<Sample> samples;
        Millis pressed = 0;
        Millis ended = 0;
        b.clock.At(b.clock.Now() + 60, [&] {
            pressed = b.clock.Now();
            start->click();
        });
        std::function<void()> watch = [&] {
            samples.push_back({b.clock.Now(), times->text(), line->text()});
            if (start->isEnabled() && line->text() == QStringLiteral("Program.......Pass")) {
                ended = b.clock.Now();
                stop->click();
                return;
            }
            b.clock.After(20, watch);
        };
        b.clock.After(100, watch);
        b.Form().RunDeviceCommand(Operation::Program);
        QVERIFY(ended > 0);

        // Halfway through the blocks the time left is the time the transfer then still took.
        Millis programDone = 0;
        for (const Sample& s : samples) {
            if (s.line == QStringLiteral("Program.......Pass")) {
                programDone = s.at;
                break;
            }
        }
        const auto halfway = std::find_if(samples.begin(), samples.end(), [](const Sample& s) {
            return s.line.startsWith(QStringLiteral("Program.......")) && s.line.size() == 18 &&
                   s.line.right(4).toInt(nullptr, 16) >= 0x400;
        });
        QVERIFY(halfway != samples.end());
        const Millis left = Seconds(halfway->times, QStringLiteral("Left"));
        QVERIFY2(left >= 0, qPrintable(halfway->times));
        QVERIFY2(
            std::abs(left - (programDone - halfway->at)) <= 1000,
            qPrintable(
                QStringLiteral("%1, %2 ms still to go").arg(halfway->times).arg(programDone - halfway->at)));
        QVERIFY(std::abs(Seconds(halfway->times, QStringLiteral("Elapsed")) - (halfway->at - pressed)) <=
                1000);

        // After the pass: how long it ran, to the second.
        const Millis took = Seconds(times->text(), QStringLiteral("Pass took"));
        QVERIFY2(took >= 0, qPrintable(times->text()));
        QVERIFY(std::abs(took - (programDone - pressed)) <= 1000);
    }
};

QTEST_MAIN(PassTimesTest)
#include "PassTimesTest.moc"
