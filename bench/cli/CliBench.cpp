// SPDX-License-Identifier: GPL-3.0-or-later
// kvqor-bench-cli: kvqor-cli running `auto` of a full AT89C55 (20 KiB) on 1, 2, 4 and 8 simulated
// programmers at once, at 19200 baud. For each count it prints the wall time, its ratio to one
// programmer's (goal for 8: at most 1.05) and the CPU time the kvqor-cli process used, as a share
// of one core over the run (goal for 8: at most 10 %).
//
// Usage: kvqor-bench-cli [--pty | --tcp | --rfc2217 | --compare] [--quick] [--counts 1,2,4,8]
//   (default)  the built-in simulated programmers (--port sim): their firmware runs inside
//              kvqor-cli, so its CPU time counts against kvqor-cli
//   --pty      one kvqor-sim process per programmer, on pseudo-terminals: kvqor-cli's CPU time
//              is its own, serial ports included
//   --tcp      the same kvqor-sim processes behind one real ser2net on loopback, reached as
//              tcp:127.0.0.1:PORT (for 16 programmers at once: --tcp --counts 1,16; goal for 16:
//              wall ratio at most 1.05, CPU at most 10 % of one core)
//   --rfc2217  the same through ser2net's telnet(rfc2217) accepter
//   --compare  one programmer over a pseudo-terminal, then over ser2net raw and RFC 2217, in
//              the same run: the ratio of each to the pseudo-terminal (goal: at most 1.02)
//   --quick    AT89C2051 (2 KiB) instead, for a look in a few seconds
// One full run takes about a minute per count.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "bench/SimProcesses.h"
#include "device/IntelHex.h"
#include "tests/cli/Ser2netProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvqor::bench::Simulators;
using kvqor::bench::SpawnTo;

struct Measure {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

enum class Via { Sim, Pty, Tcp, Rfc2217 };

// Each way's name in the figures' names, and in words.
struct ViaText {
    const char* key;
    const char* name;
};

constexpr ViaText kViaTexts[] = {
    {"sim", "built-in simulated programmers (--port sim)"},
    {"pty", "kvqor-sim on pseudo-terminals"},
    {"tcp", "kvqor-sim behind ser2net, raw TCP on loopback"},
    {"rfc2217", "kvqor-sim behind ser2net, RFC 2217 on loopback"},
};

const char* ViaKey(Via via) {
    return kViaTexts[static_cast<int>(via)].key;
}

const char* ViaName(Via via) {
    return kViaTexts[static_cast<int>(via)].name;
}

Measure RunCli(const std::vector<std::string>& ports, const std::string& part, const std::string& file) {
    std::vector<std::string> args{KVQOR_CLI};
    for (const std::string& p : ports) {
        args.push_back("--port");
        args.push_back(p);
    }
    args.insert(args.end(), {"--device", part, "auto", file});
    const int null = ::open("/dev/null", O_WRONLY);
    const auto start = Clock::now();
    const pid_t pid = SpawnTo(args, null);
    ::close(null);
    Measure m;
    if (pid < 0)
        return m;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    m.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

bool NeedsSer2net(Via via) {
    return via == Via::Tcp || via == Via::Rfc2217;
}

// Goals for 8 programmers, and for 16 behind one ser2net: 1.05 x one's time, 10 % of a core.
const char* RatioGoal(int n) {
    return n == 8 || n == 16 ? "<= 1.05" : "-";
}

const char* CpuGoal(int n) {
    return n == 8 || n == 16 ? "<= 10" : "-";
}

// The figures of run `m`: its wall time over the reference run's (`reference` null: `m` is the
// reference, and its wall time is the figure); `cpuGoal` null: no CPU figure. A failed run, or a
// ratio to a failed reference, gives no figure.
void Figures(const std::string& key, const Measure& m, const Measure* reference, const char* goal,
             const char* cpuGoal) {
    using kvqor::bench::Figure;
    using kvqor::bench::NoFigure;
    const std::string what = reference == nullptr ? ".wall" : ".ratio";
    const char* unit = reference == nullptr ? "s" : "x";
    std::string why;
    if (m.status != 0)
        why = "kvqor-cli exit " + std::to_string(m.status);
    else if (reference != nullptr && reference->status != 0)
        why = "the run it is compared with failed";
    if (!why.empty()) {
        NoFigure(key + what, unit, goal, why);
        if (cpuGoal != nullptr)
            NoFigure(key + ".cpu", "% core", cpuGoal, why);
        return;
    }
    Figure(key + what, reference == nullptr ? m.wallSeconds : m.wallSeconds / reference->wallSeconds, unit,
           goal);
    if (cpuGoal != nullptr)
        Figure(key + ".cpu", 100.0 * m.cpuSeconds / m.wallSeconds, "% core", cpuGoal);
}

// `n` programmers reached `via` one way, auto of `file` on all of them at once.
Measure RunVia(Via via, int n, const fs::path& folder, const std::string& part, const std::string& file) {
    if (via == Via::Sim)
        return RunCli(std::vector<std::string>(static_cast<std::size_t>(n), "sim"), part, file);
    Simulators sims(folder, n);
    if (via == Via::Pty)
        return RunCli(sims.Ports(), part, file);
    using Server = kvqor::cli::test::Ser2netProcess;
    std::vector<Server::Line> lines;
    for (const std::string& p : sims.Ports())
        lines.push_back({p, via == Via::Tcp ? Server::Kind::Raw : Server::Kind::Rfc2217});
    Server server(folder, lines);
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < lines.size(); ++i)
        ports.push_back(server.Name(i));
    return RunCli(ports, part, file);
}

}  // namespace

int main(int argc, char** argv) {
    Via via = Via::Sim;
    bool compare = false;
    bool quick = false;
    std::vector<int> counts{1, 2, 4, 8};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pty") {
            via = Via::Pty;
        } else if (arg == "--tcp") {
            via = Via::Tcp;
        } else if (arg == "--rfc2217") {
            via = Via::Rfc2217;
        } else if (arg == "--compare") {
            compare = true;
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--counts" && i + 1 < argc) {
            counts.clear();
            for (std::string list = argv[++i]; !list.empty();) {
                const auto comma = list.find(',');
                counts.push_back(std::stoi(list.substr(0, comma)));
                list = comma == std::string::npos ? "" : list.substr(comma + 1);
            }
        } else {
            std::fprintf(stderr,
                         "usage: kvqor-bench-cli [--pty | --tcp | --rfc2217 | --compare] [--quick] "
                         "[--counts 1,2,4,8]\n");
            return 2;
        }
    }

    // A firmware that fills the part: every block carries data, as in production.
    const std::string part = quick ? "AT89C2051" : "AT89C55";
    const std::uint16_t end = quick ? 0x07FF : 0x4FFF;
    const fs::path folder = fs::temp_directory_path() / ("kvqor-bench-cli-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    kvqor::HexImage image;
    image.fill(0xFF);
    for (std::size_t a = 0; a <= end; ++a)
        image[a] = static_cast<std::uint8_t>((a * 31) ^ (a >> 7));
    const std::string file = (folder / "firmware.hex").string();
    std::ofstream(file, std::ios::binary) << kvqor::IntelHexText(image, end);

    if (compare) {
        std::printf("kvqor-cli auto of %s at 19200 baud on one programmer, three ways\n", part.c_str());
        std::printf("%-48s %10s %8s %9s %8s\n", "line", "wall s", "ratio", "cpu s", "status");
        Measure pty;
        int worst = 0;
        for (Via v : {Via::Pty, Via::Tcp, Via::Rfc2217}) {
            const std::string key = std::string("cli.compare.") + ViaKey(v);
            if (NeedsSer2net(v) && !kvqor::bench::OnPath("ser2net")) {
                std::printf("%-48s ser2net not installed\n", ViaName(v));
                kvqor::bench::NoFigure(key + ".ratio", "x", "<= 1.02", "ser2net not installed");
                continue;
            }
            const Measure m = RunVia(v, 1, folder, part, file);
            if (v == Via::Pty)
                pty = m;
            std::printf("%-48s %10.2f %8.3f %9.2f %8d\n", ViaName(v), m.wallSeconds,
                        m.wallSeconds / pty.wallSeconds, m.cpuSeconds, m.status);
            std::fflush(stdout);
            if (v != Via::Pty)
                Figures(key, m, &pty, "<= 1.02", nullptr);
            if (m.status != 0)
                worst = 1;
        }
        fs::remove_all(folder);
        return worst;
    }

    std::printf("kvqor-cli auto of %s at 19200 baud, %s\n", part.c_str(), ViaName(via));
    std::printf("%8s %10s %8s %9s %12s %8s\n", "ports", "wall s", "ratio", "cpu s", "cpu % core", "status");
    if (NeedsSer2net(via) && !kvqor::bench::OnPath("ser2net")) {
        std::printf("ser2net not installed\n");
        for (int n : counts)
            kvqor::bench::NoFigure(std::string("cli.") + ViaKey(via) + "." + std::to_string(n) + ".ratio",
                                   "x", RatioGoal(n), "ser2net not installed");
        fs::remove_all(folder);
        return 0;
    }
    Measure first;
    int worst = 0;
    for (const int& n : counts) {
        const Measure m = RunVia(via, n, folder, part, file);
        const bool isFirst = &n == &counts.front();
        if (isFirst)
            first = m;
        std::printf("%8d %10.2f %8.3f %9.2f %11.2f%% %8d\n", n, m.wallSeconds,
                    m.wallSeconds / first.wallSeconds, m.cpuSeconds, 100.0 * m.cpuSeconds / m.wallSeconds,
                    m.status);
        std::fflush(stdout);
        Figures(std::string("cli.") + ViaKey(via) + "." + std::to_string(n), m, isFirst ? nullptr : &first,
                RatioGoal(n), CpuGoal(n));
        if (m.status != 0)
            worst = 1;
    }
    fs::remove_all(folder);
    return worst;
}
