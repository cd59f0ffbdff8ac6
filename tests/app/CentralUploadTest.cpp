// SPDX-License-Identifier: GPL-3.0-or-later
// The window's passes go to the line's server, against the simulated programmer and a throwaway
// PostgreSQL server: with the station and operator of the settings, while the server is down or
// hung without holding up a pass or the window, and with the status bar counting what waits.

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "SimBench.h"
#include "app/ProductionMenu.h"
#include "production/CentralConnection.h"
#include "production/CentralUploader.h"
#include "production/PassDatabase.h"
#include "tests/support/PgServer.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {
const QString kFixture = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
constexpr int kAT89C2051 = 1;
// Accepted by the server's trust rule, so only the window could ever show it.
const QString kPassword = QStringLiteral("pw-Xq7");

// A window with a pass record in `folder` and the central record on `server`.
ProductionMenu* SetUpStation(SimBench& b, const QTemporaryDir& folder, const kvqor::test::PgServer& server) {
    auto* production = b.Form().findChild<ProductionMenu*>();
    const QString db = folder.filePath(QStringLiteral("station.db"));
    production->askDatabase = [db] { return db; };
    b.Form().SelectComPortChange(0);
    b.Form().SelectDeviceChange(kAT89C2051);
    b.dialogs.openNames.push_back(kFixture);
    b.Form().FileOpen1Execute();
    production->PassRecordClick();
    b.dialogs.onShow = [&server](QDialog& w) {
        w.findChild<QLineEdit*>("ConnInfo")->setText(QString::fromStdString(server.ConnInfo()));
        w.findChild<QLineEdit*>("Password")->setText(kPassword);
        w.findChild<QLineEdit*>("Station")->setText("bench-7");
        w.findChild<QLineEdit*>("Operator")->setText("anna");
        w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    production->CentralRecordClick();
    b.dialogs.onShow = nullptr;
    return production;
}

// Every text of the status bar, its tool tips too.
QString StatusTexts(SimBench& b) {
    QStringList texts;
    for (auto* label : b.Form().statusBar()->findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    return texts.join('|');
}

// The server's rows as "station operator result seq", in order.
QStringList ServerRows(const kvqor::test::PgServer& server) {
    production::CentralConnection connection;
    if (!connection.Connect(server.ConnInfo()))
        return {"unreachable"};
    auto rows =
        connection.Exec("SELECT station, operator, result, seq FROM kvqor_passes ORDER BY seq, station");
    if (!rows)
        return {QString::fromStdString(rows.Failure().message)};
    QStringList found;
    for (int r = 0; r < rows->Count(); ++r)
        found << QString::fromStdString(rows->Text(r, 0) + " " + rows->Text(r, 1) + " " + rows->Text(r, 2) +
                                        " " + rows->Text(r, 3));
    return found;
}
}  // namespace

class CentralUploadTest : public QObject {
    Q_OBJECT

private slots:
    void PassLandsOnTheServerWithStationAndOperator() {
        kvqor::test::PgServer server;
        QTemporaryDir folder;
        SimBench b;
        ProductionMenu* production = SetUpStation(b, folder, server);
        QVERIFY(production->Uploader() != nullptr);
        auto* central = b.Form().findChild<QLabel*>("CentralRecord");
        QCOMPARE(central->text(), QStringLiteral("Central record : 0 waiting"));

        QVERIFY(OneAutoPass(b));
        QVERIFY(production->Uploader()->WaitUntilEmpty(std::chrono::seconds(15)));
        QCOMPARE(ServerRows(server), QStringList({"bench-7 anna pass 1"}));
        QTRY_COMPARE(central->text(), QStringLiteral("Central record : 0 waiting"));
        QVERIFY(!StatusTexts(b).contains(kPassword));
        QVERIFY(StatusTexts(b).contains(QStringLiteral("password=********")));

        // Another station name and another pass record: the uploader follows the new file.
        b.dialogs.onShow = [](QDialog& w) {
            w.findChild<QLineEdit*>("Station")->setText("bench-8");
            w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        };
        production->CentralRecordClick();
        const QString second = folder.filePath(QStringLiteral("second.db"));
        production->askDatabase = [second] { return second; };
        production->PassRecordClick();
        QVERIFY(OneAutoPass(b));
        QVERIFY(production->Uploader() != nullptr);
        QVERIFY(production->Uploader()->WaitUntilEmpty(std::chrono::seconds(15)));
        QCOMPARE(ServerRows(server), QStringList({"bench-7 anna pass 1", "bench-8 anna pass 1"}));
    }

    // Down, back, then hung: passes go on, the status bar counts what waits, nothing is sent twice,
    // and the window closes at once even while the server hangs.
    void PassesGoOnWhileTheServerIsAway() {
        kvqor::test::PgServer server;
        QTemporaryDir folder;
        SimBench b;
        ProductionMenu* production = SetUpStation(b, folder, server);
        auto* central = b.Form().findChild<QLabel*>("CentralRecord");
        QVERIFY(production->Uploader()->WaitUntilEmpty(std::chrono::seconds(15)));  // tables made

        server.Stop("immediate");
        for (int n = 1; n <= 2; ++n) {
            QVERIFY(OneAutoPass(b));
            QTRY_COMPARE(central->text(), QStringLiteral("Central record : %1 waiting").arg(n));
        }
        QTRY_VERIFY(!production->Uploader()->LastError().empty());
        QVERIFY(!StatusTexts(b).contains(kPassword));
        QCOMPARE(b.Form().findChild<QLabel*>("PassCount")->text(), QStringLiteral("Success : 2"));

        server.Start();
        QVERIFY(production->Uploader()->WaitUntilEmpty(std::chrono::seconds(60)));
        QCOMPARE(ServerRows(server), QStringList({"bench-7 anna pass 1", "bench-7 anna pass 2"}));
        QTRY_COMPARE(central->text(), QStringLiteral("Central record : 0 waiting"));

        server.Freeze();
        QVERIFY(OneAutoPass(b));
        QTRY_COMPARE(central->text(), QStringLiteral("Central record : 1 waiting"));
        QTest::qWait(300);  // the uploader is in its query to the hung server by now
        QElapsedTimer closing;
        closing.start();
        QVERIFY(b.Form().close());
        // Cut short, not waited out: the query's own time-out is 10 s.
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(production->Uploader() == nullptr);
        QCOMPARE(central->text(), QString());
        server.Thaw();

        // What was left goes with the next start (here: a sync), exactly once.
        production::UploaderSettings settings;
        settings.conninfo = server.ConnInfo();
        settings.dbPath = folder.filePath(QStringLiteral("station.db")).toStdString();
        production::CentralUploader sync(settings);
        QVERIFY(sync.SendAll());
        QCOMPARE(sync.Waiting(), 0);
        QCOMPARE(ServerRows(server),
                 QStringList({"bench-7 anna pass 1", "bench-7 anna pass 2", "bench-7 anna pass 3"}));
    }
};

QTEST_MAIN(CentralUploadTest)
#include "CentralUploadTest.moc"
