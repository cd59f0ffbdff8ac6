// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's pictures on a real display (run it under xvfb-run): the main window after a
// passing Auto against the simulated programmer, the buffer viewer, the fuse window and the pass
// record viewer over a made-up shift of three stations. The
// session runs on the virtual clock, so the pictures come out the same every time.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" kvqor-screenshots docs/

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "SimBench.h"
#include "app/EditForm.h"
#include "app/FuseForm.h"
#include "app/PassRecordViewer.h"
#include "device/Catalogue.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

// A morning of three stations: mostly passes, some verify and erase failures, an odd stop.
QString MakeShift(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("line.db"));
    production::PassDatabase db;
    if (!db.Open(path.toStdString()))
        return {};
    const char* const kStations[] = {"line1-st1", "line1-st2", "line1-st3"};
    unsigned seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 100; };
    for (int n = 0; n < 420; ++n) {
        const int minute = 6 * 60 + n * 2 / 3 + static_cast<int>(next() % 2);
        char at[32];
        std::snprintf(at, sizeof at, "2026-12-11T%02d:%02d:%02d.000Z", minute / 60, minute % 60,
                      static_cast<int>(next() % 60));
        production::PassRow row;
        row.started_at = row.finished_at = at;
        row.station = kStations[n % 3];
        row.port = "/dev/ttyUSB" + std::to_string(n % 4);
        row.programmer = "01";
        row.part = "AT89C2051";
        row.operation = "auto";
        row.file = "firmware-1.4.hex";
        row.file_sha256 = "5f3a0c9e81d2b7a4";
        row.checksum = "3A7C";
        row.serial = std::to_string(100000 + n);
        row.kvqor_version = "3.1.0";
        const unsigned roll = next();
        row.result = roll < 90 ? "pass" : roll < 98 ? "fail" : "stop";
        if (row.result == "fail") {
            const bool verify = roll < 95;
            row.step = verify ? "verify" : roll < 97 ? "erase" : "blank";
            row.report = verify ? (roll < 93 ? "0010h: 00 not FF" : "07F0h: 12 not 2C")
                                : "the programmer did not answer";
        } else if (row.result == "stop") {
            row.step = "program";
            row.report = "stopped";
        }
        if (!db.Record(row))
            return {};
    }
    return path;
}

bool Snap(QWidget& w, const QString& path) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    QTest::qWait(200);  // let the window manager and the paint settle
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    return !shot.isNull() && shot.save(path);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvqor-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    SetUpApplication();

    SimBench bench(kSimulatedProgrammer);
    sim::VirtualClock& clock = bench.clock;
    ScriptedDialogs& dialogs = bench.dialogs;
    const Forms& forms = bench.forms;
    TQORForm& form = *forms.QORForm;
    form.show();

    auto* portBox = form.findChild<QComboBox*>(QStringLiteral("SelectComPort"));
    const int sim = portBox->findText(kSimulatedProgrammer);
    portBox->setCurrentIndex(sim);
    form.SelectComPortChange(sim);
    auto* deviceBox = form.findChild<QComboBox*>(QStringLiteral("SelectDevice"));
    deviceBox->setCurrentIndex(1);  // AT89C2051
    form.SelectDeviceChange(1);
    dialogs.openNames.push_back(QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex"));
    form.FileOpen1Execute();

    // Run once; when the sequence has passed, take the picture, then Exit.
    bool mainTaken = false;
    auto* run = form.findChild<QPushButton*>(QStringLiteral("StartRun"));
    auto* stop = form.findChild<QPushButton*>(QStringLiteral("StopRun"));
    clock.After(100, [run] { run->click(); });
    std::function<void()> watch = [&] {
        if (run->isEnabled() && form.PassTotal() == 1) {
            mainTaken = Snap(form, out.filePath(QStringLiteral("main-window-auto-pass.png")));
            stop->click();
            return;
        }
        clock.After(50, watch);
    };
    clock.After(200, watch);
    form.RunDeviceCommand(Operation::Auto);

    forms.EditForm->move(form.pos() + QPoint(40, 40));
    const bool viewerTaken = Snap(*forms.EditForm, out.filePath(QStringLiteral("buffer-viewer.png")));
    forms.EditForm->hide();

    // The fuse window of an AT90S2313 whose FSTRT fuse is erased and lock bit 1 programmed, as
    // it stands after the opening read.
    const int avr = static_cast<int>(*FindDevice("AT90S2313"));
    deviceBox->setCurrentIndex(avr);
    form.SelectDeviceChange(avr);
    bench.programmer.Chip("06").WriteFuses(0x01);
    bench.programmer.Chip("06").Lock(1);
    bool fuseTaken = false;
    dialogs.onShow = [&](QDialog& window) {
        window.move(form.pos() + QPoint(80, 80));
        fuseTaken = Snap(window, out.filePath(QStringLiteral("fuse-window.png")));
    };
    form.FuseClick();

    QTemporaryDir shift;
    const QString record = MakeShift(shift);
    bool recordTaken = false;
    if (!record.isEmpty()) {
        std::unique_ptr<PassRecordViewer> passes(LocalPassRecordViewer(record));
        passes->resize(1280, 700);
        passes->move(form.pos() + QPoint(20, 20));
        recordTaken = Snap(*passes, out.filePath(QStringLiteral("pass-record-viewer.png")));
    }

    std::printf("main window: %s, viewer: %s, fuse window: %s, pass record: %s\n",
                mainTaken ? "saved" : "FAILED", viewerTaken ? "saved" : "FAILED",
                fuseTaken ? "saved" : "FAILED", recordTaken ? "saved" : "FAILED");
    return mainTaken && viewerTaken && fuseTaken && recordTaken ? 0 : 1;
}
