// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-bench-line: the line window running Auto of a full AT89C55 (20 KiB) on 24 simulated
// programmers behind one ser2net (kvqor-sim on pseudo-terminals, reached as tcp:127.0.0.1:PORT),
// after the same on one of them alone, in the same run. It prints:
//   - the wall time of the 24 over the one's (goal: at most 1.02);
//   - the window's CPU time (the whole process: the GUI thread and the 24 sessions' threads) as a
//     share of one core over the 24's run (goal: at most 5 %), and the GUI thread's own;
//   - the GUI thread's lateness at the 99th percentile during the 24's run (goal: at most 30 ms).
//
// Usage: kvqor-bench-line [--quick]
//   --quick  AT89C2051 (2 KiB) instead, for a look in a few seconds
// The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Dialogs.h"
#include "app/Ports.h"
#include "app/line/LineWindow.h"
#include "app/line/TileRun.h"
#include "bench/BenchTools.h"
#include "bench/SimProcesses.h"
#include "bench/app/Lateness.h"
#include "bench/app/QuietDialogs.h"
#include "device/IntelHex.h"
#include "tests/cli/Ser2netProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace kvqor;
using namespace kvqor::app;
using bench::Figure;
using bench::NoFigure;

constexpr int kProgrammers = 24;

class NoPorts : public PortOpener {
public:
    QStringList SystemPorts() override { return {}; }
    Result<std::unique_ptr<Wire>> Open(const QString&) override { return Error{"not here", {}}; }
};

// The scheduler's own count, to the nanosecond (getrusage's is sampled at the system's tick).
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
    bool passed = false;
    double wall = 0;
    double cpu = 0;     // the process
    double guiCpu = 0;  // the GUI thread
    std::vector<double> late;
};

// Starts every tile of `window` at once and waits until all have ended: woken by the tiles, so
// that the window's CPU is the window's. With `probe`, the GUI thread's lateness is measured too
// (its 10 ms timer costs the thread a little CPU of its own: that run's CPU is not the figure).
Run RunAll(LineWindow& window, bool probe) {
    Run run;
    bench::Lateness lateness;
    QEventLoop allEnded;
    for (TileRun* tile : window.findChildren<TileRun*>()) {
        QObject::connect(
            tile, &TileRun::Ended, &allEnded,
            [&] {
                if (!window.AnyRunning())
                    allEnded.quit();
            },
            Qt::QueuedConnection);
    }
    QTimer::singleShot(600000, &allEnded, &QEventLoop::quit);
    const double cpu = ProcessCpu();
    const double gui = ThreadCpu();
    QElapsedTimer wall;
    wall.start();
    if (probe)
        lateness.Start();
    const int started = window.StartAllClick();
    if (window.AnyRunning())
        allEnded.exec();
    if (probe)
        run.late = lateness.Stop();
    run.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    run.cpu = ProcessCpu() - cpu;
    run.guiCpu = ThreadCpu() - gui;
    run.passed = started == window.TileCount();
    for (int i = 0; i < window.TileCount(); ++i)
        run.passed = run.passed && window.Tile(i)->State() == TileState::Pass;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string part = quick ? "AT89C2051" : "AT89C55";
    const std::uint16_t end = quick ? 0x07FF : 0x4FFF;
    std::printf("line window, auto of %s at 19200 baud, kvqor-sim behind one ser2net on loopback\n",
                part.c_str());
    if (!bench::OnPath("ser2net")) {
        std::printf("ser2net not installed\n");
        NoFigure("line.24.ratio", "x", "<= 1.02", "ser2net not installed");
        return 0;
    }

    const fs::path folder = fs::temp_directory_path() / ("kvqor-bench-line-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A firmware that fills the part: every block carries data, as in production.
    HexImage image;
    image.fill(0xFF);
    for (std::size_t a = 0; a <= end; ++a)
        image[a] = static_cast<std::uint8_t>((a * 31) ^ (a >> 7));
    const std::string file = (folder / "firmware.hex").string();
    std::ofstream(file, std::ios::binary) << IntelHexText(image, end);

    int status = 0;
    {
        bench::Simulators sims(folder, kProgrammers, {"--part", part});
        using Server = cli::test::Ser2netProcess;
        std::vector<Server::Line> lines;
        for (const std::string& p : sims.Ports())
            lines.push_back({p, Server::Kind::Raw});
        Server server(folder, lines);

        bench::QuietDialogs dialogs;
        NoPorts ports;
        RememberLine({});
        LineWindow window(dialogs, ports, nullptr);
        window.resize(1280, 1000);
        window.show();
        window.UseSetup({QString::fromStdString(part), Operation::Auto, QString::fromStdString(file)});

        window.AddPort(QString::fromStdString(server.Name(0)));
        const Run one = RunAll(window, false);
        for (std::size_t i = 1; i < lines.size(); ++i)
            window.AddPort(QString::fromStdString(server.Name(i)));
        Run all = RunAll(window, false);
        // The lateness in a run of its own, the same again.
        const Run probed = RunAll(window, true);
        all.late = probed.late;
        all.passed = all.passed && probed.passed;
        RememberLine({});

        std::printf("%8s %10s %8s %12s %12s %14s %8s\n", "tiles", "wall s", "ratio", "cpu % core",
                    "gui % core", "lateness p99", "passed");
        for (const Run* r : {&one, static_cast<const Run*>(&all)}) {
            std::vector<double> late = r->late;
            const double p99 = bench::Percentile99(late);
            const std::string lateness =
                r == &one ? "-" : std::to_string(p99).substr(0, std::to_string(p99).find('.') + 2) + " ms";
            std::printf("%8d %10.2f %8.3f %11.2f%% %11.2f%% %14s %8s\n", r == &one ? 1 : kProgrammers,
                        r->wall, r->wall / one.wall, 100.0 * r->cpu / r->wall, 100.0 * r->guiCpu / r->wall,
                        lateness.c_str(), r->passed ? "yes" : "NO");
        }
        if (!one.passed || !all.passed) {
            const char* why = !one.passed ? "the one programmer's run failed" : "a tile of the 24 failed";
            NoFigure("line.24.ratio", "x", "<= 1.02", why);
            NoFigure("line.24.cpu", "% core", "<= 5", why);
            NoFigure("line.24.lateness.p99", "ms", "<= 30", why);
            status = 1;
        } else {
            std::vector<double> late = all.late;
            Figure("line.1.wall", one.wall, "s", "-");
            Figure("line.24.ratio", all.wall / one.wall, "x", "<= 1.02");
            Figure("line.24.cpu", 100.0 * all.cpu / all.wall, "% core", "<= 5", "the whole window process");
            Figure("line.24.gui-cpu", 100.0 * all.guiCpu / all.wall, "% core", "-", "the GUI thread");
            Figure("line.24.lateness.p99", bench::Percentile99(late), "ms", "<= 30");
        }
    }
    fs::remove_all(folder);
    return status;
}
