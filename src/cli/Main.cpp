// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-cli: the command line of the KV-QOR programmer. The logic is in the kvqor_cli library;
// this adds what needs Qt: the ports run on the station (a thread of its own each, the line opened
// there), while the main thread watches the terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <QCoreApplication>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/ConsoleHost.h"
#include "cli/TerminalLoop.h"
#include "station/Station.h"
#include "wire/QtEventHost.h"
#include "wire/SimWire.h"

namespace {

using namespace kvqor;
using namespace kvqor::cli;

// A port's job on the station: the terminal answers its questions.
class StationBackend : public PortBackend {
public:
    StationBackend(Console& console, station::Port& port) : host_(console, port.Index()), port_(port) {}

    Host& GetHost() override { return host_; }
    Wire* GetWire() override { return port_.GetWire(); }
    std::string OpenError() const override { return port_.OpenError(); }
    void Post(std::function<void()> task) override { port_.Post(std::move(task)); }

private:
    ConsoleHost<QtEventHost> host_;
    station::Port& port_;
};

// The stop signals are taken from the start, but the terminal loop only reads them once the ports
// run. Until then (a firmware file being read, a log being opened) this thread answers them: the
// program ends at once, as nothing has been sent to any programmer yet.
class EarlyStopWatch {
public:
    explicit EarlyStopWatch(int signalFd) {
        if (signalFd < 0 || ::pipe2(quit_, O_CLOEXEC) != 0)
            return;
        thread_ = std::thread([this, signalFd] {
            pollfd fds[2] = {{quit_[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[0].revents != 0)
                    return;  // the ports run: the terminal loop takes the signals from here
                if (fds[1].revents != 0) {
                    static constexpr char kStopped[] = "kvqor-cli: stopped before any port was opened\n";
                    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
                    ::_exit(1);
                }
            }
        });
    }
    ~EarlyStopWatch() {
        Stop();
        for (int fd : quit_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    EarlyStopWatch(const EarlyStopWatch&) = delete;
    EarlyStopWatch& operator=(const EarlyStopWatch&) = delete;

    void Stop() {
        if (!thread_.joinable())
            return;
        const char b = 0;
        [[maybe_unused]] const ssize_t n = ::write(quit_[1], &b, 1);
        thread_.join();
    }

private:
    int quit_[2] = {-1, -1};
    std::thread thread_;
};

class ProgramEnvironment : public CliEnvironment {
public:
    ProgramEnvironment(int signalFd, EarlyStopWatch& earlyStop)
        : signalFd_(signalFd), earlyStop_(earlyStop) {}

    std::ostream& Out() override { return std::cout; }
    std::ostream& Err() override { return std::cerr; }
    bool OutIsTerminal() const override { return ::isatty(STDOUT_FILENO) == 1; }
    bool InIsTerminal() const override { return ::isatty(STDIN_FILENO) == 1; }
    int TerminalWidth() const override {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }
    bool IsSimulatorPort(std::string_view port) const override { return IsSimPort(port); }

    void RunPorts(const std::vector<std::string>& ports, Console& console, bool readInput,
                  const std::function<void(std::size_t, PortBackend&)>& body) override {
        earlyStop_.Stop();
        station::Station station;
        if (!station.Ready()) {
            std::cerr << "kvqor-cli: cannot make a pipe\n";
            return;
        }
        station.Start(ports, [&](station::Port& port) {
            StationBackend backend(console, port);
            body(port.Index(), backend);
        });
        TerminalLoopSettings settings;
        settings.inputFd = readInput ? STDIN_FILENO : -1;
        settings.signalFd = signalFd_;
        settings.wakeFd = station.EndedFd();
        settings.tick = console.NeedsTicks();
        RunTerminalLoop(console, settings, [&station] { return station.AllEnded(); });
        station.Wait();
    }

private:
    int signalFd_;
    EarlyStopWatch& earlyStop_;
};

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away (kvqor-cli read - | head) is a write that failed, reported and
    // counted in the exit status, not a death by SIGPIPE outside the documented statuses.
    ::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that every thread leaves these signals to the terminal loop.
    const int signalFd = TakeStopSignals();
    EarlyStopWatch earlyStop(signalFd);
    const std::vector<std::string> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    ProgramEnvironment env(signalFd, earlyStop);
    return Code(RunCli(args, env));
}
