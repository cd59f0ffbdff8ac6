// SPDX-License-Identifier: GPL-3.0-or-later
// File > Remember Port, Part and File across restarts, each test with a settings folder of its
// own: off at first (the start-up as it always was), on it brings back the port, the part and
// the file, and a file changed in between is loaded as it is now and said so.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "WindowFixture.h"
#include "app/BenchMemory.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// One start of the program: the window with the memory's restore, as main() runs it.
struct Start : WindowFixture {
    Start() {
        memory = Form().findChild<BenchMemory*>();
        memory->Restore();
    }
    BenchMemory* memory = nullptr;
};

}  // namespace

class BenchMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        settings_ = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_->path());
    }

    void OffAtFirstAndNothingComesBack() {
        {
            Start first;
            auto* item = first.Action("RememberBench1");
            QVERIFY(item != nullptr);
            QCOMPARE(item->text(), kRememberBench);
            QVERIFY(item->isCheckable() && !item->isChecked());
            first.Connect();
            first.Choose(kPatternPart);
            first.dialogs.openNames.push_back(kPatternFixture);
            first.Form().FileOpen1Execute();
            first.Form().close();
        }
        Start next;
        QVERIFY(next.ports.opened.isEmpty());
        QCOMPARE(next.Box("SelectDevice")->currentText(), QString());
        QCOMPARE(next.Edit("SelectFileName")->text(), QString());
    }

    void PortPartAndFileSurviveARestart() {
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("firmware.hex"));
        QVERIFY(QFile::copy(kPatternFixture, file));
        HexImage loaded;
        {
            Start first;
            first.Action("RememberBench1")->trigger();
            first.Connect();
            first.Choose(kPatternPart);
            first.dialogs.openNames.push_back(file);
            first.Form().FileOpen1Execute();
            loaded = first.Form().GetWorkspace().Buffer.HexBuffer;
            first.Form().close();
        }
        {
            Start second;
            QVERIFY(second.Action("RememberBench1")->isChecked());
            QCOMPARE(second.ports.opened, QStringList({"Com1"}));
            QCOMPARE(second.Edit("QOR_Code")->text(), QStringLiteral("KV/30/1A00"));
            QCOMPARE(second.Box("SelectDevice")->currentText(), QStringLiteral("AT89C2051"));
            QCOMPARE(second.Edit("Device_End")->text(), QStringLiteral("07FFH"));
            QCOMPARE(second.Edit("SelectFileName")->text(), QStringLiteral("firmware.hex"));
            QVERIFY(second.Form().GetWorkspace().Buffer.HexBuffer == loaded);
            QVERIFY(!second.Status().contains(QStringLiteral("changed since the last run")));
            QVERIFY(second.dialogs.boxes.empty());
            second.Form().close();
        }

        // Rebuilt while the program was closed: loaded as it is now, and said so.
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(":0400000012345678E8\n:00000001FF\n");
        }
        {
            Start third;
            QCOMPARE(third.Status(), kChangedSinceLastRun.arg(QStringLiteral("firmware.hex")));
            const HexImage& buffer = third.Form().GetWorkspace().Buffer.HexBuffer;
            QCOMPARE(int(buffer[0]), 0x12);
            QCOMPARE(int(buffer[3]), 0x78);
            third.Form().close();
        }
        {
            Start fourth;  // the new content was kept by the third start's close
            QVERIFY(!fourth.Status().contains(QStringLiteral("changed since the last run")));
            fourth.Form().close();
        }

        // Gone: nothing loaded, and said so; the port and part still come back.
        QVERIFY(QFile::remove(file));
        Start fifth;
        QCOMPARE(fifth.Status(), kGoneSinceLastRun.arg(QStringLiteral("firmware.hex")));
        QCOMPARE(fifth.Edit("SelectFileName")->text(), QString());
        QCOMPARE(fifth.ports.opened, QStringList({"Com1"}));
        QCOMPARE(fifth.Box("SelectDevice")->currentText(), QStringLiteral("AT89C2051"));
    }

private:
    std::unique_ptr<QTemporaryDir> settings_;
};

QTEST_MAIN(BenchMemoryTest)
#include "BenchMemoryTest.moc"
