// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs in the window, against the simulated programmer on the virtual clock: a job opened locks
// what it fixes and Run programs its own image, whatever is on disk now; leaving operator mode
// takes only the job's password; a damaged job changes nothing. The line window opened with a
// job runs every tile with it, against kvqor-sim processes.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "LineProgrammers.h"
#include "SimBench.h"
#include "app/JobActions.h"
#include "app/ProductionMenu.h"
#include "app/line/LineWindow.h"
#include "app/line/SlotLabel.h"
#include "device/Catalogue.h"
#include "production/Job.h"
#include "production/JobSetup.h"
#include "production/PassDatabase.h"
#include "production/Sha256.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

const QString kFirmware = QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex");
// Saved by kvqor-cli 3.1.0 for Auto on the AT89C2051, with the password "line 3".
const QString kJobV1 = QStringLiteral(KVQOR_CLI_FIXTURES "/blink51-auto-v1.kvqor");
constexpr int kAT89C2051 = 1;
constexpr int kAT89C51 = 3;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What Save Job's questions are answered with.
void AnswerSaveJob(QDialog& w, const QString& command, const QString& note, const QString& password) {
    auto* box = w.findChild<QComboBox*>("JobCommand");
    box->setCurrentIndex(box->findText(command));
    w.findChild<QLineEdit*>("JobNote")->setText(note);
    w.findChild<QLineEdit*>("JobPassword")->setText(password);
    w.findChild<QLineEdit*>("JobPasswordAgain")->setText(password);
    w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// The controls an operator could change the set-up with, and the ones to run it, that are usable.
QStringList Usable(SimBench& b) {
    QStringList names;
    for (const char* name : {"SelectDevice", "CheckQOR", "StartRun", "StopRun"}) {
        if (b.Form().findChild<QWidget*>(name)->isEnabled())
            names << name;
    }
    for (const char* name :
         {"FileOpen1", "FileSave1", "FileBuffer", "OpenJob1", "SaveJob1", "LeaveOperatorMode1", "FileExit1",
          "SerialNumber1", "SerialNumberFile1", "PassRecord1", "CentralRecord1", "PassRecordViewer1"}) {
        if (b.Form().findChild<QAction*>(name)->isEnabled())
            names << name;
    }
    for (const char* name : {"RecentFiles1", "RecentJobs1"}) {
        if (b.Form().findChild<QMenu*>(name)->menuAction()->isEnabled())
            names << name;
    }
    for (QAction* a : b.Form().findChild<QMenu*>("Operation1")->actions()) {
        if (a->isEnabled())
            names << a->objectName();
    }
    return names;
}

// The texts of the boxes shown so far.
QString Boxes(SimBench& b) {
    QStringList texts;
    for (const auto& box : b.dialogs.boxes)
        texts << box.text;
    return texts.join('|');
}

QString Field(SimBench& b, const char* name) {
    return b.Form().findChild<QLineEdit*>(name)->text();
}

}  // namespace

class JobWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QSettings(QStringLiteral("kvqor"), QStringLiteral("kvqor")).clear(); }

    // Saved from the window, then opened after the firmware file was replaced on disk: the part,
    // the image, the Device command and the pass record come back, everything else is locked,
    // and Auto programs the saved image and records its pass under the job.
    void SavedJobRunsItsOwnImageWhateverIsOnDisk() {
        SimBench b;
        QTemporaryDir dir;
        JobActions& jobs = b.Form().Jobs();
        auto* production = b.Form().findChild<ProductionMenu*>();
        const QString firmware = dir.filePath("blink.hex");
        const QString db = dir.filePath("passes.db");
        WriteAll(firmware, ReadAll(kFirmware));
        production->askDatabase = [db] { return db; };
        b.Form().SelectComPortChange(0);
        b.Form().SelectDeviceChange(kAT89C2051);
        b.dialogs.openNames.push_back(firmware);
        b.Form().FileOpen1Execute();
        production->PassRecordClick();
        const QString checksum = Field(b, "Buffer_Sum");

        b.dialogs.onShow = [](QDialog& w) { AnswerSaveJob(w, "Auto", "check the LED", "pw"); };
        b.dialogs.saveNames.push_back(dir.filePath("line3"));  // the extension is added
        jobs.SaveJobClick();
        const QString job = dir.filePath("line3.kvqor");
        QCOMPARE(Boxes(b), QString());
        const QByteArray saved = ReadAll(job);
        const auto parsed = production::ParseJob(saved.toStdString());
        QVERIFY(parsed);
        QCOMPARE(parsed->command, std::string("auto"));
        QCOMPARE(parsed->part, std::string("AT89C2051"));
        QCOMPARE(parsed->Option("--db"), std::optional<std::string>(db.toStdString()));
        QVERIFY(parsed->password && parsed->CheckPassword("pw") && !parsed->CheckPassword("pW"));

        // Saving over it asks, naming the file; No (the default) keeps the file as it was.
        b.dialogs.saveNames.push_back(job);
        jobs.SaveJobClick();
        QCOMPARE(b.dialogs.boxes.back().text, kOverwriteNamed.arg(QFileInfo(job).absoluteFilePath()));
        QCOMPARE(ReadAll(job), saved);

        // Another build in the firmware file's place: not saved in a job as if it were the buffer.
        WriteAll(firmware, ":0100000011EE\r\n:00000001FF\r\n");
        b.dialogs.boxes.clear();
        b.dialogs.saveNames.push_back(dir.filePath("stale.kvqor"));
        jobs.SaveJobClick();
        QCOMPARE(Boxes(b),
                 kCannotSaveJob.arg(dir.filePath("stale.kvqor"),
                                    "blink.hex is no longer what the buffer holds: load it again before "
                                    "saving the job"));
        QVERIFY(!QFile::exists(dir.filePath("stale.kvqor")));
        b.dialogs.openNames.push_back(firmware);
        b.Form().FileOpen1Execute();
        QVERIFY(Field(b, "Buffer_Sum") != checksum);

        // Opened from Recent Jobs, where saving put it.
        b.dialogs.boxes.clear();
        const QList<QAction*> recent = b.Form().findChild<QMenu*>("RecentJobs1")->actions();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.front()->toolTip(), job);
        recent.front()->trigger();
        QCOMPARE(Boxes(b), QString());
        QVERIFY(jobs.Mode().Active());
        QCOMPARE(Field(b, "SelectFileName"), QStringLiteral("blink.hex"));
        QCOMPARE(Field(b, "Buffer_Sum"), checksum);
        const QString image = QString::fromStdString(production::Sha256Hex(ReadAll(kFirmware).toStdString()));
        const QString panel = b.Form().findChild<QLabel*>("JobPanel")->toolTip();
        QCOMPARE(panel, QStringLiteral("Job line3.kvqor  SHA-256 %1  check the LED").arg(image.left(12)));
        QCOMPARE(Usable(b), QStringList({"CheckQOR", "LeaveOperatorMode1", "FileExit1", "PassRecordViewer1",
                                         "AutoProgram"}));

        QVERIFY(OneAutoPass(b));
        const std::vector<std::uint8_t>& chip = b.programmer.Chip(b.Form().GetWorkspace().CurCode()).Memory();
        Workspace expected;
        expected.SelectDeviceChange(kAT89C2051);
        expected.OpenImageFile(kFirmware.toStdString(), "pattern_2048B.hex");
        QVERIFY(std::equal(chip.begin(), chip.end(), expected.Buffer.HexBuffer.begin()));

        production::PassDatabase record;
        QVERIFY(record.OpenForReading(db.toStdString()));
        const auto rows = record.Query({});
        QVERIFY(rows && !rows->empty());
        QCOMPARE(rows->back().job, job.toStdString());
        QCOMPARE(rows->back().job_sha256, production::Sha256Hex(saved.toStdString()));
        QCOMPARE(rows->back().file_sha256, image.toStdString());
    }

    // The version 1 fixture opens; leaving its operator mode takes its password only.
    void LeavingOperatorModeTakesOnlyTheJobsPassword() {
        SimBench b;
        JobActions& jobs = b.Form().Jobs();
        QVERIFY(jobs.OpenJob(kJobV1));
        QCOMPARE(b.Form().findChild<QComboBox*>("SelectDevice")->currentText(), QStringLiteral("AT89C2051"));
        QCOMPARE(Field(b, "SelectFileName"), QStringLiteral("blink51_at89c2051.hex"));
        QCOMPARE(Field(b, "Buffer_Sum"), QStringLiteral("8538H"));
        QVERIFY(b.Form().findChild<QLabel*>("JobPanel")->toolTip().endsWith("check the LED after each chip"));

        for (const char* wrong : {"", "line 4", "LINE 3", "line 3 "}) {
            jobs.askPassword = [wrong](const QString&) { return std::optional<QString>(wrong); };
            jobs.LeaveOperatorModeClick();
            QCOMPARE(b.dialogs.boxes.back().text, kWrongPassword.arg("blink51-auto-v1.kvqor"));
            QVERIFY(jobs.Mode().Active());
            QVERIFY(!b.Form().findChild<QComboBox*>("SelectDevice")->isEnabled());
        }
        b.dialogs.boxes.clear();
        jobs.askPassword = [](const QString&) { return std::nullopt; };  // cancelled
        jobs.LeaveOperatorModeClick();
        QVERIFY(jobs.Mode().Active() && b.dialogs.boxes.empty());

        jobs.askPassword = [](const QString&) { return std::optional<QString>("line 3"); };
        jobs.LeaveOperatorModeClick();
        QVERIFY(b.dialogs.boxes.empty());
        QVERIFY(!jobs.Mode().Active());
        QVERIFY(b.Form().findChild<QComboBox*>("SelectDevice")->isEnabled());
        QVERIFY(b.Form().findChild<QAction*>("FileOpen1")->isEnabled());
        QVERIFY(b.Form().findChild<QLabel*>("JobPanel")->isHidden());
    }

    // Saved from the fuse window's choices, a fuse-write job leaves the fuse window open with them
    // fixed, and Write writes them whatever the chip held.
    void FuseWriteJobWritesItsOwnChoices() {
        QTemporaryDir dir;
        const QString path = dir.filePath("fuses.kvqor");
        SimBench b;
        b.Form().SelectComPortChange(0);
        const int part = static_cast<int>(*FindDevice("AT90S2313"));
        b.Form().findChild<QComboBox*>("SelectDevice")->setCurrentIndex(part);
        b.Form().SelectDeviceChange(part);
        b.dialogs.onShow = [](QDialog& w) {
            w.findChild<QRadioButton*>("Fuse1Item1")->click();  // FSTRT erased
            w.findChild<QRadioButton*>("Fuse2Item0")->click();  // SPIEN programmed
        };
        b.Form().FuseClick();
        b.dialogs.onShow = [](QDialog& w) { AnswerSaveJob(w, "Fuse", "", ""); };
        b.dialogs.saveNames.push_back(path);
        b.Form().Jobs().SaveJobClick();
        const auto saved = production::ParseJob(ReadAll(path).toStdString());
        QVERIFY(saved);
        QCOMPARE(saved->command, std::string("fuse-write"));
        QCOMPARE(saved->options, (std::vector<std::pair<std::string, std::string>>{{"--fuse1", "disable"},
                                                                                   {"--fuse2", "enable"}}));

        QVERIFY(b.Form().Jobs().OpenJob(path));
        QCOMPARE(Usable(b),
                 QStringList({"CheckQOR", "LeaveOperatorMode1", "FileExit1", "PassRecordViewer1", "Fuse"}));
        sim::Chip& chip = b.programmer.Chip("06");
        chip.WriteFuses(0x00);  // FSTRT programmed, SPIEN programmed: not what the job writes
        QList<bool> groupsUsable;
        b.dialogs.onShow = [&](QDialog& w) {
            auto* fuse1 = w.findChild<QGroupBox*>("Fuse1");
            auto* fuse2 = w.findChild<QGroupBox*>("Fuse2");
            groupsUsable << fuse1->isEnabled() << fuse2->isEnabled();
            w.findChild<QPushButton*>("StartFuse")->click();
        };
        b.Form().FuseClick();
        QCOMPARE(groupsUsable, QList<bool>({false, false}));
        QVERIFY(!chip.Fuse1Programmed() && chip.SpienProgrammed());
        QCOMPARE(Boxes(b), QString());
    }

    // Opened with a job (as `kvqor --job FILE --line` does), the line window takes the job's
    // part, operation, own image and ports: with the firmware file on disk replaced by another,
    // every tile programs the job's image, sending what kvqor-cli sends for it; the set-up is
    // locked while running stays open; every row names the job. Leaving operator mode in the
    // main window unlocks the line too, and the next job opened locks it again.
    void LineWindowRunsEveryTileWithTheJob() {
        QTemporaryDir dir;
        const QString firmware = dir.filePath("firmware.hex");
        const QString original = dir.filePath("original.hex");
        const QString db = dir.filePath("passes.db");
        const QString path = dir.filePath("four.kvqor");
        WriteAll(firmware, ReadAll(kFirmware));
        WriteAll(original, ReadAll(kFirmware));
        const QStringList fast{"--part", "AT89C2051", "--unpaced"};
        std::vector<std::unique_ptr<Programmer>> programmers;
        production::Job job;
        job.command = "auto";
        job.part = "AT89C2051";
        Workspace ws;
        ws.SelectDeviceChange(kAT89C2051);
        ws.OpenImageFile(firmware.toStdString(), "firmware.hex");
        job.image =
            production::MakeJobImage("firmware.hex", ReadAll(firmware).toStdString(), ws.Buffer_Sum());
        for (int i = 0; i < 4; ++i) {
            programmers.push_back(std::make_unique<Programmer>(dir, QStringLiteral("p%1").arg(i), fast));
            job.ports.push_back(programmers.back()->Port().toStdString());
        }
        // Two slots named by the job, two by their ports.
        job.labels = {"Left 1", "", "Right 1", ""};
        job.options = {{"--db", db.toStdString()}};
        job.note = "four sockets";
        production::StampJob(job, "test");
        WriteAll(path, QByteArray::fromStdString(production::JobText(job)));
        // Another build in the file's place, and a remembered line of its own that loads it.
        WriteAll(firmware, ":0100000011EE\r\n:00000001FF\r\n");
        RememberLine(
            {{"AT89C51", Operation::Program, firmware}, {"tcp:127.0.0.1:2001"}, {""}, {false}, false});

        SimBench b;
        QVERIFY(b.Form().Jobs().OpenJob(path));
        LineWindow& line = *b.Form().findChild<ProductionMenu*>()->LineClick();
        QCOMPARE(line.TileCount(), 4);
        for (int i = 0; i < 4; ++i) {
            const QString port = programmers[static_cast<std::size_t>(i)]->Port();
            QCOMPARE(line.Tile(i)->Port(), port);
            const QString label = QString::fromStdString(job.labels[static_cast<std::size_t>(i)]);
            QCOMPARE(line.Tile(i)->SlotLabel(), label.isEmpty() ? DefaultSlotLabel(port) : label);
        }
        QCOMPARE(line.Setup().part, QStringLiteral("AT89C2051"));
        QCOMPARE(line.Setup().operation, Operation::Auto);
        const QString image = QString::fromStdString(job.image->sha256);
        QCOMPARE(line.findChild<QLabel*>("LineJobPanel")->text(),
                 QStringLiteral("Job four.kvqor  SHA-256 %1  four sockets").arg(image.left(12)));
        QCOMPARE(line.findChild<QLabel*>("LineFile")->text(), QStringLiteral("firmware.hex"));
        auto usable = [&line](bool inOperatorMode) {
            QStringList names;
            for (const char* name : {"LinePart", "LineOperation", "LineOpen", "LineRecent", "LinePort",
                                     "LineAdd", "LineAddAll", "StartAll", "StopAll"}) {
                if (line.findChild<QWidget*>(name)->isEnabled())
                    names << name;
            }
            for (const char* name : {"Remove", "Start", "Include", "Acknowledge"}) {
                const auto* w = line.Tile(0)->findChild<QWidget*>(name);
                if (w != nullptr && w->isEnabled())
                    names << name;
            }
            return inOperatorMode ? names.join(' ') : names.mid(0, 7).join(' ');
        };
        QCOMPARE(usable(true), QStringLiteral("StartAll StopAll Start Include Acknowledge"));

        QCOMPARE(line.StartAllClick(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!line.AnyRunning(), 60000);
        QProcess cli;
        Programmer reference(dir, "cli", fast);
        cli.start(QStringLiteral(KVQOR_CLI),
                  {"--port", reference.Port(), "--device", "AT89C2051", "auto", original});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(line.Tile(i)->State(), TileState::Pass);
            QVERIFY2(programmers[static_cast<std::size_t>(i)]->Sent() == reference.Sent(),
                     qPrintable(QString::number(i)));
        }
        production::PassDatabase record;
        QVERIFY(record.OpenForReading(db.toStdString()));
        const auto rows = record.Query({});
        QVERIFY(rows);
        QCOMPARE(rows->size(), 4u);
        QStringList rowPorts;
        for (const production::PassRow& row : *rows) {
            rowPorts << QString::fromStdString(row.port);
            QCOMPARE(row.result, std::string("pass"));
            QCOMPARE(row.job, path.toStdString());
            QCOMPARE(row.file_sha256, image.toStdString());
        }
        // A labelled slot's rows name it with the port behind it.
        QVERIFY2(rowPorts.contains(QStringLiteral("Left 1 (%1)").arg(programmers[0]->Port())),
                 qPrintable(rowPorts.join('|')));
        QVERIFY2(rowPorts.contains(QStringLiteral("Right 1 (%1)").arg(programmers[2]->Port())),
                 qPrintable(rowPorts.join('|')));
        QCOMPARE(Boxes(b), QString());

        b.Form().Jobs().LeaveOperatorModeClick();
        QCOMPARE(usable(false),
                 QStringLiteral("LinePart LineOperation LineOpen LineRecent LinePort LineAdd LineAddAll"));
        QVERIFY(line.findChild<QLabel*>("LineJobPanel")->isHidden());
        QVERIFY(b.Form().Jobs().OpenJob(path));
        QCOMPARE(usable(true), QStringLiteral("StartAll StopAll Start Include Acknowledge"));
    }

    // A job opened while the line window is open sets it up at once; a job that names no ports
    // (made on another PC) keeps the line's own, with their names, and the remembered line stays
    // the operator's own for when the job is over.
    void JobWithoutPortsKeepsTheLinesOwn() {
        const LineMemory own{
            {"AT89C51", Operation::Program, kFirmware}, {"tcp:127.0.0.1:2001"}, {"Left"}, {false}, false};
        RememberLine(own);
        SimBench b;
        LineWindow& line = *b.Form().findChild<ProductionMenu*>()->LineClick();
        QVERIFY(line.findChild<QComboBox*>("LinePart")->isEnabled());
        QVERIFY(b.Form().Jobs().OpenJob(kJobV1));
        QCOMPARE(line.TileCount(), 1);
        QCOMPARE(line.Tile(0)->SlotLabel(), QStringLiteral("Left"));
        QCOMPARE(line.Setup().part, QStringLiteral("AT89C2051"));
        QCOMPARE(line.Setup().operation, Operation::Auto);
        QCOMPARE(line.findChild<QLabel*>("LineFile")->text(), QStringLiteral("blink51_at89c2051.hex"));
        QCOMPARE(line.findChild<QLabel*>("LineChecksum")->text(), QStringLiteral("Checksum 8538H"));
        QVERIFY(!line.findChild<QComboBox*>("LinePart")->isEnabled());
        QVERIFY(!line.findChild<QPushButton*>("LineAdd")->isEnabled());
        line.Tile(0)->SetIncluded(false);
        QCOMPARE(RememberedLine().setup.part, QStringLiteral("AT89C51"));
        QCOMPARE(RememberedLine().setup.file, kFirmware);

        b.Form().Jobs().askPassword = [](const QString&) { return std::optional<QString>("line 3"); };
        b.Form().Jobs().LeaveOperatorModeClick();
        QVERIFY(line.findChild<QComboBox*>("LinePart")->isEnabled());
        QVERIFY(line.findChild<QPushButton*>("LineAdd")->isEnabled());
        QCOMPARE(Boxes(b), QString());
    }

    // The line's tiles take the job's ports: a job is not opened under a chip being programmed
    // or identified, nor while Add all is still asking the ports, and nothing changes then.
    void JobWaitsUntilTheLineWindowHasEnded() {
        QTemporaryDir dir;
        Programmer late(
            dir, "late",
            {"--part", "AT89C2051", "--unpaced", "--fault", "delay,at=identify,reply=0,ms=1000,times=0"});
        SimBench b;
        b.ports.details = {SystemPort{"ttyUSB9", {}, {}, late.Port()}};
        LineWindow& line = *b.Form().findChild<ProductionMenu*>()->LineClick();
        QVERIFY(line.UseSetup({"AT89C2051", Operation::Auto, kFirmware}));
        const QString refused = QStringLiteral("%1 (%2)").arg(kJobV1, kLineStillRunning);
        auto open = [&] {
            const Result<void> opened = b.Form().Jobs().OpenJob(kJobV1);
            return opened ? QStringLiteral("opened")
                          : QStringLiteral("%1 (%2)").arg(kJobV1, ToQString(opened.Failure().message));
        };
        line.AddAllClick();
        QCOMPARE(open(), refused);
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 60000);
        QCOMPARE(line.TileCount(), 1);
        QVERIFY(line.StartTile(0));
        QCOMPARE(open(), refused);
        QVERIFY(!b.Form().Jobs().Mode().Active());
        QVERIFY(line.findChild<QLabel*>("LineJobPanel")->isHidden());
        line.StopAllClick();
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 60000);
        QCOMPARE(open(), QStringLiteral("opened"));
        QCOMPARE(line.TileCount(), 1);
        QVERIFY(!line.findChild<QPushButton*>("LineAddAll")->isEnabled());
    }

    // A job that cannot be run is refused with its reason in a box, and the window stays as it was.
    void DamagedJobIsRefusedWithItsReason() {
        const std::string v1 = ReadAll(kJobV1).toStdString();
        std::string changedImage = v1;
        changedImage[changedImage.find("OjAz") + 5] ^= 0x01;
        std::string changedNote = v1;
        changedNote.replace(changedNote.find("blink boards"), 5, "BLINK");
        std::string future = v1;
        future.replace(future.find("\"version\": 1"), 12, "\"version\": 2");
        production::Job pooled = *production::ParseJob(v1);
        pooled.options = {{"--serial", "7F0h,1"}, {"--serial-pool", "line3"}};

        struct Case {
            const char* name;
            std::string text;
            QString reason;
        };
        const Case cases[] = {
            {"image byte", changedImage, "its content does not match its SHA-256"},
            {"header", changedNote, "its content does not match its SHA-256"},
            {"truncated", v1.substr(0, v1.size() / 2), "it is truncated"},
            {"future version", future, "it is of job format version 2; this kvqor reads version 1"},
            {"not in the window", production::JobText(pooled),
             "the window cannot run a job with --serial-pool"},
        };
        QTemporaryDir dir;
        for (const Case& c : cases) {
            SimBench b;
            b.Form().findChild<QComboBox*>("SelectDevice")->setCurrentIndex(kAT89C51);
            b.Form().SelectDeviceChange(kAT89C51);
            b.dialogs.openNames.push_back(kFirmware);
            b.Form().FileOpen1Execute();
            const QString checksum = Field(b, "Buffer_Sum");
            const QString path = dir.filePath(QString::fromLatin1(c.name) + ".kvqor");
            WriteAll(path, QByteArray::fromStdString(c.text));
            b.dialogs.openNames.push_back(path);
            b.Form().Jobs().OpenJobClick();
            QVERIFY2(b.dialogs.boxes.size() == 1 && Boxes(b).startsWith(kCannotOpenJob.arg(path, c.reason)),
                     qPrintable(Boxes(b)));
            QVERIFY(!b.Form().Jobs().Mode().Active());
            QCOMPARE(b.Form().findChild<QComboBox*>("SelectDevice")->currentText(),
                     QStringLiteral("AT89C51"));
            QCOMPARE(Field(b, "SelectFileName"), QStringLiteral("pattern_2048B.hex"));
            QCOMPARE(Field(b, "Buffer_Sum"), checksum);
            QVERIFY(b.Form().findChild<QLabel*>("JobPanel")->isHidden());
        }
    }
};

QTEST_MAIN(JobWindowTest)
#include "JobWindowTest.moc"
