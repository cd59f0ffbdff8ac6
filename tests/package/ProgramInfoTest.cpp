// SPDX-License-Identifier: GPL-3.0-or-later
// What the program says about itself: the version it carries, its answers to --version and --help,
// and where it finds its user guide, in a build tree and in an installed tree.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "app/AboutBox.h"
#include "app/ProgramInfo.h"
#include "app/QORForm.h"

using namespace kvqor::app;

namespace {

// Makes any missing parent folders, then writes a small page. A failed open ends the helper
// through QVERIFY and fails the test.
void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
}

// On status 0 this returns what was printed; otherwise "status N", so a wrong status shows up in
// the comparison itself.
QString Answer(const QStringList& arguments, const QString& helpFile) {
    QString text;
    QTextStream out(&text);
    const int status = AnswerInfoRequest(arguments, helpFile, out);
    return status == 0 ? text : QStringLiteral("status %1").arg(status);
}

}  // namespace

class ProgramInfoTest : public QObject {
    Q_OBJECT

private slots:
    // KVQOR_EXPECTED_VERSION comes from the build. The long and short forms must print the same
    // line.
    void VersionIsTheBuildsVersion() {
        QCOMPARE(ProgramVersion(), QStringLiteral(KVQOR_EXPECTED_VERSION));
        QCOMPARE(Answer({"kvqor", "--version"}, {}), QStringLiteral("kvqor " KVQOR_EXPECTED_VERSION "\n"));
        QCOMPARE(Answer({"kvqor", "-V"}, {}), QStringLiteral("kvqor " KVQOR_EXPECTED_VERSION "\n"));
    }

    void AboutBoxShowsTheSameVersion() {
        TAboutBox about;
        // The label is found by its object name, so renaming it in the about box breaks this
        // lookup.
        auto* label = about.findChild<QLabel*>(QStringLiteral("ProgramVersion"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("kvqor " KVQOR_EXPECTED_VERSION));
    }

    // The first argument is the program's name and is never taken as a request, so a lone
    // "--version" is not one. Qt's own options before --help do not hide it, but anything after
    // "--" is not read.
    void InfoRequests_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("info");
        QTest::newRow("no arguments") << QStringList{"kvqor"} << false;
        QTest::newRow("--version") << QStringList{"kvqor", "--version"} << true;
        QTest::newRow("--help after Qt's options")
            << QStringList{"kvqor", "-platform", "offscreen", "--help"} << true;
        QTest::newRow("-h") << QStringList{"kvqor", "-h"} << true;
        QTest::newRow("Qt's options only") << QStringList{"kvqor", "-style", "Fusion"} << false;
        QTest::newRow("after --") << QStringList{"kvqor", "--", "--version"} << false;
        QTest::newRow("program name alone") << QStringList{"--version"} << false;
    }
    void InfoRequests() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, info);
        QCOMPARE(IsInfoRequest(arguments), info);
    }

    // While the file does not exist the help names it with " (missing)". Once it exists, the same
    // line ends with the path alone, also when --version comes first.
    void HelpNamesTheGuideAndSaysWhenItIsMissing() {
        QTemporaryDir dir;
        const QString guide = dir.filePath(kHelpFileName);
        const QString missing = Answer({"kvqor", "--help"}, guide);
        QVERIFY(missing.startsWith(QStringLiteral("Usage: kvqor ")));
        QVERIFY(missing.endsWith(QStringLiteral("User guide: ") + guide + QStringLiteral(" (missing)\n")));
        Touch(guide);
        QVERIFY(Answer({"kvqor", "--version", "--help"}, guide)
                    .endsWith(QStringLiteral("User guide: ") + guide + QStringLiteral("\n")));
    }

    // The guide is looked for beside the program first (a build tree), then in the installed data
    // folder found from the program's folder (bin/../share/kvqor).
    void GuideLookup_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");
        QTest::newRow("build tree") << true << false << "beside";
        QTest::newRow("installed tree") << false << true << "installed";
        QTest::newRow("both: the copy beside wins") << true << true << "beside";
        QTest::newRow("neither: named beside the program") << false << false << "beside";
    }
    // The fake install lives in a temporary prefix with KVQOR_INSTALLED_BIN_DIR below it. When
    // neither copy exists, the expected answer is still the path beside the program.
    void GuideLookup() {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);
        QTemporaryDir prefix;
        const QString bin = prefix.filePath(QStringLiteral(KVQOR_INSTALLED_BIN_DIR));
        QDir().mkpath(bin);
        const QString besidePath = QDir(bin).filePath(kHelpFileName);
        const QString installedPath =
            prefix.filePath(QStringLiteral(KVQOR_INSTALLED_GUIDE_DIR "/") + kHelpFileName);
        if (beside)
            Touch(besidePath);
        if (installed)
            Touch(installedPath);
        QCOMPARE(FindHelpFile(bin, kHelpFileName),
                 found == QStringLiteral("beside") ? besidePath : installedPath);
    }
};

QTEST_MAIN(ProgramInfoTest)
#include "ProgramInfoTest.moc"
