// SPDX-License-Identifier: GPL-3.0-or-later
// A long random-fault campaign: kvqor-cli against `kvqor-sim --random-faults SEED` over
// pseudo-terminals, one schedule per seed, several at once. Each run's byte trace is read again
// here, independently of the program, and checked:
//   - a pass (exit 0) only where the last operation ended with the programmer's ACK followed by
//     the PC's ENQ, and no abort (a CAN that starts no frame) came after the identification;
//   - the exit status is the one the trace calls for (3 no programmer, 1 failed, 0 passed);
//   - read FILE leaves the whole file on a pass and no file (nor a temporary one) otherwise;
//   - no run takes longer than its time-outs allow.
// Usage: kvqor-fault-campaign [FIRST_SEED [COUNT [JOBS]]]; prints the figures, exit 1 on any
// broken promise.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far beyond what the time-outs allow for one run (an identification, a 15 s wait at most per
// single-reply step, 1.5 s per block wait, 3.6 s for a line that stops draining), and far below
// a hang.
constexpr auto kLongestRun = std::chrono::seconds(90);
const std::string kHex = KVQOR_SOURCE_DIR "/examples/blink51_at89c2051.hex";

struct Outcome {
    std::uint64_t seed = 0;
    std::string op;
    int status = -1;
    double seconds = 0;
    std::string broken;  // empty when every promise held
};

pid_t Spawn(std::vector<std::string> args, const std::string& out) {
    return kvqor::bench::SpawnLogged(std::move(args), out);
}

struct TraceByte {
    bool sent;
    int byte;
};

std::vector<TraceByte> ReadTrace(const std::string& path) {
    std::vector<TraceByte> bytes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string at, port, dir, hex;
        fields >> at >> port >> dir >> hex;
        bytes.push_back({dir == ">", std::stoi(hex, nullptr, 16)});
    }
    return bytes;
}

// The exit status the trace calls for.
int ExpectedStatus(const std::vector<TraceByte>& t, bool identifyOnly) {
    constexpr int kStx = 0x02, kEnq = 0x05, kAck = 0x06, kDc3 = 0x13, kCan = 0x18;
    std::vector<std::size_t> sent;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].sent)
            sent.push_back(i);
    }
    // The identification: its frame, DC3 once the code was accepted, and the programmer's ACK.
    bool identified = false;
    std::size_t afterIdentification = t.size();
    for (std::size_t k = 0; k < sent.size(); ++k) {
        if (t[sent[k]].byte != kDc3)
            continue;
        const std::size_t i = sent[k];
        identified = i + 1 < t.size() && !t[i + 1].sent && t[i + 1].byte == kAck;
        afterIdentification = i + 2;
        break;
    }
    if (!identified)
        return 3;
    if (identifyOnly)
        return 0;
    bool abort = false;
    int lastSent = -1, lastReceivedBeforeLastSent = -1, lastReceived = -1;
    for (std::size_t i = afterIdentification; i < t.size(); ++i) {
        if (!t[i].sent) {
            lastReceived = t[i].byte;
            continue;
        }
        // The identification's own closing CAN, right after DC3 and its ACK, is no abort.
        const bool isCan = t[i].byte == kCan;
        bool startsFrame = false;
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (t[j].sent) {
                startsFrame = t[j].byte == kStx;
                break;
            }
        }
        if (isCan && !startsFrame && lastSent != -1)
            abort = true;
        lastSent = t[i].byte;
        lastReceivedBeforeLastSent = lastReceived;
    }
    if (abort || lastSent != kEnq || lastReceivedBeforeLastSent != kAck)
        return 1;
    return 0;
}

Outcome RunSeed(std::uint64_t seed, const fs::path& folder, const std::string& cli, const std::string& sim) {
    static const std::vector<std::vector<std::string>> kOps = {
        {"erase"},      {"blank"},    {"program", kHex}, {"verify", kHex},  {"read", "@"},
        {"auto", kHex}, {"identify"}, {"lock2"},         {"program", kHex}, {"read", "@"},
    };
    Outcome o;
    o.seed = seed;
    const std::string tag = std::to_string(seed);
    const fs::path link = folder / ("tty-" + tag);
    const fs::path trace = folder / ("trace-" + tag);
    const fs::path copy = folder / ("copy-" + tag + ".hex");
    fs::remove(link);
    const pid_t simPid =
        Spawn({sim, "--unpaced", "--part", "AT89C2051", "--random-faults", tag, "--link", link.string()},
              (folder / ("sim-" + tag + ".out")).string());
    for (auto until = Clock::now() + std::chrono::seconds(10); !fs::is_symlink(link) && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    std::vector<std::string> args{cli, "-p", link.string(), "-d", "AT89C2051", "--trace", trace.string()};
    const auto& op = kOps[seed % kOps.size()];
    o.op = op[0];
    for (const std::string& a : op)
        args.push_back(a == "@" ? copy.string() : a);
    const auto start = Clock::now();
    const pid_t cliPid = Spawn(args, (folder / ("cli-" + tag + ".out")).string());
    int status = 0;
    bool hung = false;
    for (;;) {
        const pid_t done = ::waitpid(cliPid, &status, WNOHANG);
        if (done == cliPid)
            break;
        if (Clock::now() - start > kLongestRun) {
            ::kill(cliPid, SIGKILL);
            ::waitpid(cliPid, &status, 0);
            hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::kill(simPid, SIGTERM);
    ::waitpid(simPid, nullptr, 0);

    if (hung) {
        o.broken = "ran longer than its time-outs allow";
        return o;
    }
    const int expected = ExpectedStatus(ReadTrace(trace.string()), o.op == "identify");
    if (o.status != expected) {
        o.broken =
            "exit " + std::to_string(o.status) + " where the trace calls for " + std::to_string(expected);
        return o;
    }
    if (o.op == "read") {
        const bool exists = fs::exists(copy);
        if (o.status == 0 && (!exists || fs::file_size(copy) < 2048 * 2))
            o.broken = "read passed without its whole file";
        if (o.status != 0 && exists)
            o.broken = "failed read left a file";
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.find("copy-" + tag + ".hex") != std::string::npos && e.path() != copy)
                o.broken = "temporary file left: " + name;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t first = argc > 1 ? std::stoull(argv[1]) : 1;
    const std::uint64_t count = argc > 2 ? std::stoull(argv[2]) : 1000;
    const unsigned jobs = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 2;
    const fs::path folder = fs::temp_directory_path() / ("kvqor-campaign-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::atomic<std::uint64_t> next{first};
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w) {
        workers.emplace_back([&] {
            for (std::uint64_t seed; (seed = next++) < first + count;) {
                Outcome o = RunSeed(seed, folder, KVQOR_CLI, KVQOR_SIM);
                std::lock_guard lock(mutex);
                if (!o.broken.empty())
                    std::printf("seed %llu (%s): %s\n", static_cast<unsigned long long>(o.seed), o.op.c_str(),
                                o.broken.c_str());
                outcomes.push_back(std::move(o));
            }
        });
    }
    for (auto& t : workers)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::map<int, int> byStatus;
    std::size_t broken = 0;
    double longest = 0, total = 0;
    std::uint64_t longestSeed = 0;
    for (const Outcome& o : outcomes) {
        ++byStatus[o.status];
        broken += o.broken.empty() ? 0u : 1u;
        total += o.seconds;
        if (o.seconds > longest) {
            longest = o.seconds;
            longestSeed = o.seed;
        }
    }
    std::printf("schedules %zu (seeds %llu..%llu), %u at once, wall %.0f s\n", outcomes.size(),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                jobs, wall);
    for (const auto& [status, n] : byStatus)
        std::printf("  exit %d: %d\n", status, n);
    std::printf("run time: mean %.2f s, longest %.2f s (seed %llu)\n",
                total / static_cast<double>(outcomes.size()), longest,
                static_cast<unsigned long long>(longestSeed));
    std::printf("broken promises: %zu\n", broken);
    if (broken == 0)
        fs::remove_all(folder);
    else
        std::printf("runs kept in %s\n", folder.c_str());
    return broken == 0 ? 0 : 1;
}
