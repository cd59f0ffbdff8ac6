// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-sim: the simulated programmer served on a pseudo-terminal, for trying the program without
// hardware and for end-to-end tests. Prints the pseudo-terminal's path; serves until SIGINT or
// SIGTERM.

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/PtyServer.h"
#include "sim/SimOptions.h"

namespace {

using namespace kvqor::sim;

// Points `link` at `target`, replacing an older symlink but never a file of another kind.
bool MakeLink(const std::string& link, const std::string& target) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::cerr << "kvqor-sim: " << link << " exists and is not a symlink; leaving it alone\n";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::perror(("kvqor-sim: symlink " + link).c_str());
        return false;
    }
    return true;
}

// Removes `link` if it still points at `target`.
void RemoveLink(const std::string& link, const std::string& target) {
    std::vector<char> buf(target.size() + 2);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n >= 0 && std::string(buf.data(), static_cast<std::size_t>(n)) == target)
        ::unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const kvqor::Result<SimOptions> parsed =
        ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::cerr << "kvqor-sim: " << parsed.Failure().message << "\nTry 'kvqor-sim --help'.\n";
        return 2;
    }
    const SimOptions& o = *parsed;
    if (o.help) {
        std::cout << SimUsageText();
        return 0;
    }
    if (o.version) {
        std::cout << "kvqor-sim " << KVQOR_VERSION << "\n";
        return 0;
    }

    PtyServer server(o.settings);
    Firmware& fw = server.Firmware();
    if (!o.part.empty() && !fw.Socket().InsertPart(o.part)) {
        std::cerr << "kvqor-sim: no part named '" << o.part << "' (e.g. AT89C51, AT90S2313)\n";
        return 2;
    }
    if (o.seed)
        fw.Faults() = RandomFaultPlan(*o.seed);
    for (const Fault& f : o.faults)
        fw.Faults().Add(f);
    if (o.verbose) {
        for (const Fault& f : fw.Faults().Armed())
            std::cerr << "fault armed: " << Describe(f) << "\n";
        fw.OnCommand([](const CommandRecord& c) {
            std::cerr << "command " << c.command << " (" << ExchangeName(c.exchange) << ")\n";
        });
    }

    std::ofstream record;
    if (!o.record.empty()) {
        record.open(o.record, std::ios::binary | std::ios::trunc);
        if (!record) {
            std::cerr << "kvqor-sim: cannot write " << o.record << "\n";
            return 1;
        }
        // Flushed as it comes, so that the file is whole however the server is stopped.
        server.OnReceived([&record](std::string_view bytes) {
            record.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            record.flush();
        });
    }

    // Stop on SIGINT and SIGTERM through a descriptor the server polls, so a signal never lands
    // in the middle of a write.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("kvqor-sim: signalfd");
        return 1;
    }

    if (const kvqor::Result<void> opened = server.Open(); !opened) {
        std::cerr << "kvqor-sim: cannot open a pseudo-terminal: " << opened.Failure().message << "\n";
        return 1;
    }
    std::string current = server.SlavePath();
    if (!o.link.empty() && !MakeLink(o.link, current))
        return 1;
    std::cout << current << std::endl;

    server.OnNewPath([&](const std::string& path) {
        std::cerr << "kvqor-sim: line dropped; now serving " << path << "\n";
        if (!o.link.empty()) {
            RemoveLink(o.link, current);
            MakeLink(o.link, path);
        }
        current = path;
        std::cout << path << std::endl;
    });

    const kvqor::Result<void> served = server.Serve(stopFd);
    if (!o.link.empty())
        RemoveLink(o.link, current);
    ::close(stopFd);
    if (!served) {
        std::cerr << "kvqor-sim: " << served.Failure().message << "\n";
        return 1;
    }
    return 0;
}
