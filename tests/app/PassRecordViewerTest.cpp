// SPDX-License-Identifier: GPL-3.0-or-later
// The Pass Record viewer and the Central Record settings, on the offscreen platform: the rows with
// history's filters, the charts drawn from them, a bad filter or file that loses nothing shown, and
// a password that never appears in the window.

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "SimBench.h"
#include "app/CentralRecordDialog.h"
#include "app/PassRecordViewer.h"
#include "app/ProductionMenu.h"
#include "production/CentralConnection.h"
#include "production/CentralRecord.h"
#include "tests/support/PgServer.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// Start and finish are given the same instant, and every row carries serial "7"; step and report
// stay empty unless a failure passes them.
production::PassRow Row(const char* finished, const char* result, const char* station, const char* step = "",
                        const char* report = "") {
    production::PassRow row;
    row.started_at = finished;
    row.finished_at = finished;
    row.station = station;
    row.result = result;
    row.step = step;
    row.report = report;
    row.serial = "7";
    return row;
}

// Six rows over three hours on two stations: two failures of verify at 0010h, one of erase.
QString MakeRecord(const QTemporaryDir& folder) {
    // The database file lives inside the temporary folder, so it goes away when the folder does.
    const QString path = folder.filePath(QStringLiteral("line.db"));
    production::PassDatabase db;
    // An empty path tells the caller that the record could not be made, whether opening or
    // recording failed.
    if (!db.Open(path.toStdString()))
        return {};
    // Counts the status line checks: 2 pass, 3 fail, 1 stop, in hours 08h and 10h with none in
    // 09h.
    for (const auto& row :
         {Row("2026-12-12T08:01:00.000Z", "pass", "A"), Row("2026-12-12T08:02:00.000Z", "pass", "B"),
          Row("2026-12-12T08:03:00.000Z", "fail", "A", "verify", "0010h: 00 not FF"),
          Row("2026-12-12T10:01:00.000Z", "fail", "B", "verify", "0010h: 00 not FF"),
          Row("2026-12-12T10:02:00.000Z", "fail", "B", "erase", "no reply"),
          Row("2026-12-12T10:03:00.000Z", "stop", "A")}) {
        if (!db.Record(row))
            return {};
    }
    return path;
}

// Reads bar set `set` of the chart's first series, bar by bar; an empty list comes back when that
// series is not a bar series or the set index is past its count.
QList<qreal> Values(QChartView* view, int set) {
    const auto* series = qobject_cast<QAbstractBarSeries*>(view->chart()->series().value(0));
    QList<qreal> out;
    if (series == nullptr || set >= series->count())
        return out;
    for (int k = 0; k < series->barSets()[set]->count(); ++k)
        out << series->barSets()[set]->at(k);
    return out;
}

// The labels of the first category axis found on the chart, or an empty list when it has none.
QStringList Categories(QChartView* view) {
    for (QAbstractAxis* axis : view->chart()->axes()) {
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories->categories();
    }
    return {};
}

// Fills the Central Record window and presses OK.
void FillCentral(QDialog& window, const QString& conninfo, const QString& password, const QString& station) {
    // Each field is found by its object name, and the OK click goes through the button box, as a
    // user's would.
    window.findChild<QLineEdit*>("ConnInfo")->setText(conninfo);
    window.findChild<QLineEdit*>("Password")->setText(password);
    window.findChild<QLineEdit*>("Station")->setText(station);
    window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

}  // namespace

class PassRecordViewerTest : public QObject {
    Q_OBJECT

private slots:
    void RowsFiltersAndChartsAgree() {
        QTemporaryDir folder;
        const QString path = MakeRecord(folder);
        QVERIFY(!path.isEmpty());
        std::unique_ptr<PassRecordViewer> viewer(LocalPassRecordViewer(path));
        auto* rows = viewer->findChild<QTableWidget*>("Rows");
        auto* perHour = viewer->findChild<QChartView*>("PerHour");
        auto* failures = viewer->findChild<QChartView*>("Failures");
        auto* status = viewer->findChild<QLabel*>("ViewerStatus");
        // With no filter set, all six rows MakeRecord wrote are shown.
        QCOMPARE(rows->rowCount(), 6);
        QCOMPARE(status->text(), QStringLiteral("6 rows: 2 pass, 3 fail, 1 stop"));
        // The hour without a row is there, as a gap.
        QCOMPARE(Categories(perHour), QStringList({"12-12 08h", "12-12 09h", "12-12 10h"}));
        // Set 0 holds the passes per hour: A and B at 08h give 2. Set 1 holds the failures: one at
        // 08:03, none at 09h, two at 10h. The stop at 10:03 counts in neither set.
        QCOMPARE(Values(perHour, 0), QList<qreal>({2, 0, 0}));
        QCOMPARE(Values(perHour, 1), QList<qreal>({1, 0, 2}));
        // The most frequent failure is drawn at the top, which a horizontal chart lists last.
        QCOMPARE(Categories(failures), QStringList({"erase: no reply", "verify: 0010h: 00 not FF"}));
        // Two verify failures against one erase failure, so verify is the last category.
        QCOMPARE(Values(failures, 0), QList<qreal>({1, 2}));

        // The three filters act together: only failures, only station B, only from hour 09 on.
        // That leaves the rows at 10:01 and 10:02, so the per-hour chart keeps only 10h.
        viewer->findChild<QComboBox*>("ResultFilter")->setCurrentText("fail");
        viewer->findChild<QLineEdit*>("StationFilter")->setText("B");
        viewer->findChild<QLineEdit*>("Since")->setText("2026-12-12 09");
        viewer->ShowClick();
        QCOMPARE(rows->rowCount(), 2);
        // Column 0 holds the time and column 1 the result; the earlier of the two rows comes
        // first.
        QCOMPARE(rows->item(0, 0)->text(), QStringLiteral("2026-12-12T10:01:00.000Z"));
        QCOMPARE(rows->item(0, 1)->text(), QStringLiteral("fail"));
        QCOMPARE(Categories(perHour), QStringList({"12-12 10h"}));

        // A filter that cannot be used says why and leaves the rows as they were.
        viewer->findChild<QLineEdit*>("Since")->setText("last tuesday");
        // The status line repeats the text it could not use.
        viewer->ShowClick();
        QVERIFY(status->text().contains("last tuesday"));
        QCOMPARE(rows->rowCount(), 2);
    }

    // The server runs within the test. PrepareCentral comes before the upload, and the four rows
    // are numbered 1 to 4 under one fixed batch id.
    void CentralRecordShowsEveryStationAndItsOutage() {
        kvqor::test::PgServer server;
        production::CentralConnection connection;
        QVERIFY(connection.Connect(server.ConnInfo()));
        QVERIFY(production::PrepareCentral(connection));
        std::vector<production::NumberedRow> rows;
        std::int64_t seq = 0;
        for (const auto& row : {Row("2026-12-12T08:01:00.000Z", "pass", "A"),
                                Row("2026-12-12T08:03:00.000Z", "fail", "A", "verify", "0010h: 00 not FF"),
                                Row("2026-12-12T10:01:00.000Z", "fail", "B", "verify", "0010h: 00 not FF"),
                                Row("2026-12-12T10:02:00.000Z", "fail", "B", "erase", "no reply")})
            rows.push_back({++seq, row});
        QVERIFY(production::UploadBatch(connection, "5e1f6a52-0000-4000-8000-000000000001", rows));

        // The viewer reads the server directly, through the same connection string.
        std::unique_ptr<PassRecordViewer> viewer(CentralPassRecordViewer(server.ConnInfo()));
        auto* table = viewer->findChild<QTableWidget*>("Rows");
        auto* failures = viewer->findChild<QChartView*>("Failures");
        // The same failure chart as the local record gives for these rows.
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(Categories(failures), QStringList({"erase: no reply", "verify: 0010h: 00 not FF"}));
        QCOMPARE(Values(failures, 0), QList<qreal>({1, 2}));
        // Station A has one pass and one verify failure, so two rows are left.
        viewer->findChild<QLineEdit*>("StationFilter")->setText("A");
        viewer->ShowClick();
        QCOMPARE(table->rowCount(), 2);

        // The server gone: said so, and what is shown stays.
        server.Stop();
        // With the server stopped, Show reports the error and leaves the table's two rows in
        // place.
        viewer->ShowClick();
        QVERIFY(
            viewer->findChild<QLabel*>("ViewerStatus")->text().startsWith("Cannot read the pass record: "));
        QCOMPARE(table->rowCount(), 2);
        // Restarted, the same filter reads the same two rows again, and the status counts them.
        server.Start();
        viewer->ShowClick();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(viewer->findChild<QLabel*>("ViewerStatus")->text(),
                 QStringLiteral("2 rows: 1 pass, 1 fail, 0 stop"));
    }

    // The viewer is opened on a good record first, so its six rows are shown before the file is
    // spoiled.
    void UnreadableRecordIsReportedAndLosesNothingShown() {
        QTemporaryDir folder;
        const QString path = MakeRecord(folder);
        std::unique_ptr<PassRecordViewer> viewer(LocalPassRecordViewer(path));
        // The file is removed and then written anew, so the path holds nothing but 4096 'x' bytes,
        // which are not a readable database.
        QFile::remove(path);
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        viewer->ShowClick();
        QVERIFY(
            viewer->findChild<QLabel*>("ViewerStatus")->text().startsWith("Cannot read the pass record: "));
        QCOMPARE(viewer->findChild<QTableWidget*>("Rows")->rowCount(), 6);
    }

    void MenuOpensTheViewerOnTheRecordInUseOrAsks() {
        SimBench b;
        QTemporaryDir folder;
        const QString path = MakeRecord(folder);
        auto* production = b.Form().findChild<ProductionMenu*>();
        int asked = 0;
        // Stands in for the file dialog, and counts how often the menu asks for a record.
        production->askRecordToView = [&] {
            ++asked;
            return path;
        };
        production->PassRecordViewerClick();
        QCOMPARE(asked, 1);
        QVERIFY(production->Viewer() != nullptr);
        QVERIFY(production->Viewer()->isVisible());
        QCOMPARE(production->Viewer()->findChild<QTableWidget*>("Rows")->rowCount(), 6);

        // PassRecordClick makes this path the record in use, so the viewer opens on it without
        // calling askRecordToView again.
        production->askDatabase = [&] { return path; };
        production->PassRecordClick();
        production->PassRecordViewerClick();
        QCOMPARE(asked, 1);  // the record in use, without asking
        QVERIFY(production->Viewer()->windowTitle().endsWith(path));
    }

    void CentralSettingsNeverShowThePassword() {
        SimBench b;
        auto* production = b.Form().findChild<ProductionMenu*>();
        // The station already has a value before the window is ever filled.
        QVERIFY(!production->Central().station.empty());  // the host name until one is given
        // The password holds a space and a quote, and onShow fills the window each time it is
        // shown.
        b.dialogs.onShow = [](QDialog& w) { FillCentral(w, "host=/run/pg dbname=line", "s3 'cret", "st-4"); };
        production->CentralRecordClick();
        const std::string kept = production->Central().conninfo;
        QCOMPARE(production->Central().station, std::string("st-4"));
        // MaskedConnInfo returns an optional: empty when the string cannot be read, otherwise the
        // password shown as eight asterisks.
        const auto masked = production::MaskedConnInfo(kept);
        QVERIFY(masked);
        QVERIFY(masked->find("password=********") != std::string::npos);
        QVERIFY(kept.find("s3 'cret") == std::string::npos);  // quoted for libpq

        // Opened again: nowhere in the window, and OK on the unchanged text keeps it.
        QStringList texts;
        // Gathers both the text and the displayed text of every line edit, then presses OK without
        // changing anything.
        b.dialogs.onShow = [&](QDialog& w) {
            for (auto* edit : w.findChildren<QLineEdit*>())
                texts << edit->text() << edit->displayText();
            w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        };
        production->CentralRecordClick();
        QVERIFY(!texts.join('|').contains("s3"));
        QVERIFY(texts.join('|').contains("********"));
        // OK on the masked text keeps the stored string, real password included.
        QCOMPARE(production->Central().conninfo, kept);

        // The masked text edited, a URI with a password of its own, a string libpq cannot read.
        struct Case {
            QString conninfo;
            QString password;
            bool taken;
        };
        // Three cases: the masked asterisks typed back into the string, which is refused; an
        // unbalanced quote, which is refused; and a URI with its own user, given a password with
        // @, / and ?, which is taken. A case is taken exactly when the problem label stays empty.
        const Case kCases[] = {
            {"host=/run/pg dbname=other password=********", "", false},
            {"host='/run/pg dbname=line", "", false},
            {"postgresql://ann@localhost/line", "p@ss/w?rd", true},
        };
        for (const Case& c : kCases) {
            QString problem;
            // The problem text is read after OK while the window still exists, and it must never
            // echo the earlier password.
            b.dialogs.onShow = [&](QDialog& w) {
                FillCentral(w, c.conninfo, c.password, "st-4");
                problem = w.findChild<QLabel*>("CentralProblem")->text();
                QVERIFY(!problem.contains("s3"));
            };
            // A refused case leaves the stored connection string as it was.
            const std::string before = production->Central().conninfo;
            production->CentralRecordClick();
            QCOMPARE(problem.isEmpty(), c.taken);
            if (!c.taken)
                QCOMPARE(production->Central().conninfo, before);
        }
        // The URI case is kept in keyword form: the password is masked and dbname comes from the
        // URI path.
        const auto uri = production::MaskedConnInfo(production->Central().conninfo);
        QVERIFY(uri);
        QVERIFY(uri->find("password=********") != std::string::npos);
        QVERIFY(uri->find("dbname=line") != std::string::npos);
    }
};

QTEST_MAIN(PassRecordViewerTest)
#include "PassRecordViewerTest.moc"
