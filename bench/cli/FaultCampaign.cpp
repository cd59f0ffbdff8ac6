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
//
// kvqor-fault-campaign serials [ROUNDS [SEED]]: serial numbers under SIGTERM and SIGKILL. Each
// round starts three `auto` runs at once, sharing one state file under three names (a symbolic
// link, a relative path from the file's folder, the absolute path), each against a kvqor-sim of its
// own, and ends each at a random moment of its run with SIGTERM or SIGKILL (a few run to their
// end). What each simulated programmer took in (its --record) tells, independently of the
// program, whether its chip may carry a number: the field's bytes reached it in a Program step.
// Promise: no number on two chips that may carry one. KVQOR_CAMPAIGN_CLI names another kvqor-cli
// to put to the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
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

pid_t Spawn(std::vector<std::string> args, const std::string& out, const std::string& cwd = {}) {
    return kvqor::bench::SpawnLogged(std::move(args), out, -1, false, cwd);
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

// --- serial numbers

// The field: two bytes, most significant first, in the last block of the AT89C2051.
constexpr std::uint32_t kFieldAddress = 0x7F0;
constexpr std::size_t kBlockChars = 130;  // 64 bytes as hex text and their sum

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct ChipRun {
    std::string lastStep;             // the step whose command the programmer took last
    std::optional<unsigned> carried;  // the number whose field reached the programmer in Program
};

// What the programmer took in: frames (STX, command, ETX, checksum) and, after a program or
// verify frame, the blocks as hex text.
ChipRun ReadRecord(const std::string& path) {
    static const std::map<std::string, std::string> kSteps = {
        {"05", "erase"}, {"0A", "blank"}, {"01", "program"}, {"0C", "verify"}, {"03", "lock"}};
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ChipRun run;
    run.lastStep = "identify";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0x02)
            continue;
        const std::size_t etx = bytes.find('\x03', i + 1);
        if (etx == std::string::npos)
            break;
        const std::string command = bytes.substr(i + 1, etx - i - 1);
        const auto step = kSteps.find(command.substr(0, 2));
        if (step == kSteps.end() || command.size() != 8)
            continue;  // the identification and anything else
        run.lastStep = step->second;
        if (step->second != "program")
            continue;
        std::string data;
        for (std::size_t k = etx + 3; k < bytes.size() && HexValue(bytes[k]) >= 0; ++k)
            data += bytes[k];
        const std::size_t at = (kFieldAddress / 64) * kBlockChars + (kFieldAddress % 64) * 2;
        if (data.size() >= at + 4) {
            unsigned number = 0;
            for (std::size_t k = 0; k < 4; ++k)
                number = number * 16 + static_cast<unsigned>(HexValue(data[at + k]));
            run.carried = number;
        }
        i = etx;
    }
    return run;
}

const std::array<std::string, 6> kKillSteps = {"identify", "erase", "blank", "program", "verify", "lock"};

int RunSerialCampaign(int rounds, std::uint64_t seed) {
    const fs::path folder = fs::temp_directory_path() / ("kvqor-serials-" + std::to_string(::getpid()));
    fs::create_directories(folder / "via");
    const fs::path state = folder / "serial.state";
    fs::create_symlink("../serial.state", folder / "via" / "link.state");  // dangling until the first write
    const std::array<std::string, 3> names = {(folder / "via" / "link.state").string(), "serial.state",
                                              state.string()};
    const std::array<const char*, 3> nameKinds = {"symlink", "relative", "absolute"};
    std::mt19937_64 rng(seed);
    // Another build of kvqor-cli may be put to the same test.
    const char* other = std::getenv("KVQOR_CAMPAIGN_CLI");
    const std::string cli = other != nullptr ? other : KVQOR_CLI;

    std::map<unsigned, int> chipsWith;                        // number -> chips that may carry it
    std::map<std::string, std::map<std::string, int>> stops;  // signal -> step -> runs
    std::map<int, int> byStatus;
    std::size_t broken = 0;
    std::vector<int> perName(3, 0);
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        struct Job {
            pid_t sim = -1, cli = -1;
            fs::path record;
            int signal = 0;
            std::string target;  // the step to end it in
            std::optional<Clock::time_point> killAt;
            int status = -1;
        };
        std::vector<Job> jobs(3);
        for (std::size_t j = 0; j < 3; ++j) {
            const std::string tag = std::to_string(round) + "-" + std::to_string(j);
            const fs::path link = folder / ("tty-" + tag);
            jobs[j].record = folder / ("record-" + tag);
            jobs[j].sim =
                Spawn({KVQOR_SIM, "--unpaced", "--part", "AT89C2051", "--erase-ms", "150", "--block-ms", "15",
                       "--record", jobs[j].record.string(), "--link", link.string()},
                      (folder / ("sim-" + tag + ".out")).string());
            for (auto until = Clock::now() + std::chrono::seconds(10);
                 !fs::is_symlink(link) && Clock::now() < until;)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Every step of auto in turn, each with both signals; now and then a run to its end.
            const std::size_t pick = rng() % (2 * kKillSteps.size() + 1);
            jobs[j].signal = pick == 2 * kKillSteps.size() ? 0 : pick % 2 == 0 ? SIGTERM : SIGKILL;
            jobs[j].target = jobs[j].signal == 0 ? "" : kKillSteps[pick / 2];
            jobs[j].cli = Spawn({cli, "-p", link.string(), "-d", "AT89C2051", "--serial",
                                 "7F0h,1,bytes=2,format=be", "--serial-state", names[j], "auto", kHex},
                                (folder / ("cli-" + tag + ".out")).string(), folder.string());
            ++perName[j];
        }
        const auto began = Clock::now();
        for (bool running = true; running;) {
            running = false;
            for (Job& job : jobs) {
                if (job.cli < 0)
                    continue;
                int status = 0;
                if (::waitpid(job.cli, &status, WNOHANG) == job.cli) {
                    job.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    job.cli = -1;
                    continue;
                }
                running = true;
                // Once the programmer has taken the target step's command, the signal comes at a
                // random moment of that step.
                if (!job.killAt && !job.target.empty() &&
                    ReadRecord(job.record.string()).lastStep == job.target) {
                    const auto within = job.target == "lock" || job.target == "erase" ? 30u
                                        : job.target == "blank"                       ? 10u
                                                                                      : 300u;
                    job.killAt = Clock::now() + std::chrono::milliseconds(rng() % within);
                }
                if ((job.killAt && Clock::now() >= *job.killAt) || Clock::now() - began > kLongestRun) {
                    ::kill(job.cli, job.signal != 0 ? job.signal : SIGKILL);
                    job.killAt = Clock::time_point::max();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (Job& job : jobs) {
            ::kill(job.sim, SIGTERM);
            ::waitpid(job.sim, nullptr, 0);
            const ChipRun chip = ReadRecord(job.record.string());
            ++byStatus[job.status];
            const std::string how = job.status >= 128 ? (job.status == 128 + SIGKILL ? "SIGKILL" : "SIGTERM")
                                    : job.signal == SIGTERM ? "SIGTERM (handled)"
                                                            : "ran to its end";
            if (job.status == 0 && !chip.carried) {
                std::printf("a pass without its number on the chip (round %d)\n", round);
                ++broken;
            }
            ++stops[how][chip.lastStep];
            if (chip.carried && ++chipsWith[*chip.carried] == 2) {
                std::printf("number %u on two chips (round %d)\n", *chip.carried, round);
                ++broken;
            }
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::printf("serial campaign: %d rounds of 3 chips (one per name:", rounds);
    for (std::size_t j = 0; j < 3; ++j)
        std::printf(" %s %d", nameKinds[j], perName[j]);
    std::printf("), seed %llu, wall %.0f s\n", static_cast<unsigned long long>(seed), wall);
    for (const auto& [how, steps] : stops) {
        std::printf("  %s:", how.c_str());
        for (const auto& [step, n] : steps)
            std::printf(" %s %d", step.c_str(), n);
        std::printf("\n");
    }
    std::printf("  exit statuses:");
    for (const auto& [status, n] : byStatus)
        std::printf(" %d: %d", status, n);
    std::printf("\n");
    unsigned highest = chipsWith.empty() ? 0 : chipsWith.rbegin()->first;
    std::printf("chips that may carry a number: %zu, highest number %u\n", chipsWith.size(), highest);
    std::ifstream in(state);
    std::string stateText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (char& c : stateText)
        c = c == '\n' ? ' ' : c;
    std::printf("state file: %s\n", stateText.c_str());
    std::printf("numbers on two chips: %zu\n", broken);
    if (!fs::is_symlink(names[0])) {
        std::printf("the symbolic link was replaced by a file\n");
        ++broken;
    }
    if (broken == 0)
        fs::remove_all(folder);
    else
        std::printf("runs kept in %s\n", folder.c_str());
    return broken == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "serials")
        return RunSerialCampaign(argc > 2 ? std::stoi(argv[2]) : 100, argc > 3 ? std::stoull(argv[3]) : 1);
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
    kvqor::bench::Figure("campaign.broken_promises", static_cast<double>(broken), "runs", "<= 0",
                         std::to_string(outcomes.size()) + " schedules");
    kvqor::bench::Figure("campaign.longest_run", longest, "s", "-");
    if (broken == 0)
        fs::remove_all(folder);
    else
        std::printf("runs kept in %s\n", folder.c_str());
    return broken == 0 ? 0 : 1;
}
