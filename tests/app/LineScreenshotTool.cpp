// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the line window's pictures on a real display (run it under xvfb-run): 4 tiles after their
// chips have ended (three built-in simulated programmers and a port with nothing behind it), and
// 24 tiles in the middle of their transfers. The window fills the screen, as at a station.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" kvqor-line-screenshots docs/
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1280x1024x24" kvqor-line-screenshots /tmp/x2/

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "AppTestSupport.h"
#include "app/Forms.h"
#include "app/line/LineWindow.h"

using namespace kvqor;
using namespace kvqor::app;
using namespace kvqor::app::test;

namespace {

bool Snap(QWidget& w, const QString& path) {
    QTest::qWait(300);  // let the paint settle
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    return !shot.isNull() && shot.save(path);
}

// Waits on the event loop until `done` or `ms` have passed.
template <class Done>
bool WaitFor(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(50);
    return done();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvqor-line-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    SetUpApplication();
    RememberLine({});

    ScriptedDialogs dialogs;
    TestPorts ports;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bool taken4 = false;
    {
        LineWindow window(dialogs, ports, nullptr);
        window.setGeometry(screen);
        window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto,
                         QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex")});
        window.AddPort(QStringLiteral("sim"), QStringLiteral("Socket 1"));
        window.AddPort(QStringLiteral("sim"), QStringLiteral("Socket 2"));
        window.AddPort(QStringLiteral("/dev/ttyUSB9"), QStringLiteral("Socket 3"));
        window.AddPort(QStringLiteral("sim"), QStringLiteral("Socket 4"));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.StartAllClick();
        WaitFor([&] { return !window.AnyRunning(); }, 120000);
        taken4 = Snap(window, out.filePath(QStringLiteral("line-window-4.png")));
    }
    bool taken24 = false;
    RememberLine({});
    {
        LineWindow window(dialogs, ports, nullptr);
        window.setGeometry(screen);
        window.UseSetup({QStringLiteral("AT89C2051"), Operation::Auto,
                         QStringLiteral(KVQOR_FIXTURES "/pattern_2048B.hex")});
        for (int i = 1; i <= 24; ++i)
            window.AddPort(QStringLiteral("sim"), QStringLiteral("Slot %1").arg(i));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.StartAllClick();
        QTest::qWait(2500);  // in the middle of their transfers
        taken24 = Snap(window, out.filePath(QStringLiteral("line-window-24.png")));
        window.StopAllClick();
    }
    RememberLine({});
    std::printf("line window 4: %s, 24: %s\n", taken4 ? "saved" : "FAILED", taken24 ? "saved" : "FAILED");
    return taken4 && taken24 ? 0 : 1;
}
