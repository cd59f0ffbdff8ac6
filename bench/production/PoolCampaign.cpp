// SPDX-License-Identifier: GPL-3.0-or-later
// A line under crashes and outages: four stations, each a kvqor-cli with four simulated
// programmers numbering from one serial-number pool on a throwaway PostgreSQL server, each
// SIGKILLed or ended cleanly at random moments and started again, while the server is stopped
// (as a crash) and started again at random moments. Afterwards every station is synced, and:
//   - no serial number is on two passing chips (in the local records and on the server);
//   - every locally recorded pass is on the server, once;
//   - every station's SQLite file passes PRAGMA integrity_check.
// Usage: kvqor-pool-campaign [SECONDS [SEED]]; prints the figures, exit 1 on any broken promise.

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "tests/support/PgServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kHex = KVQOR_SOURCE_DIR "/examples/blink51_at89c2051.hex";
constexpr int kStations = 4;
constexpr int kProgrammers = 4;
constexpr const char* kField = "7F0h,1,bytes=4";

// A kvqor-cli run with --repeat, its standard input a pipe that keeps asking for the next chip.
struct Run {
    pid_t pid = -1;
    int input = -1;
    Clock::time_point ends;
    bool crash = false;
    std::size_t prompts = 0;  // the prompts for the next chip answered so far
};

pid_t Spawn(std::vector<std::string> args, const std::string& out, int input) {
    return kvqor::bench::SpawnLogged(std::move(args), out, input, true);
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

struct Station {
    std::string name;
    fs::path db;
    Run run;
    int starts = 0;
    int kills = 0;
    int cleanEnds = 0;
    std::map<int, int> exits;
};

Run Start(Station& s, const kvqor::test::PgServer& server, const fs::path& folder, std::mt19937& rng) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> args{KVQOR_CLI};
    for (int p = 0; p < kProgrammers; ++p) {
        args.push_back("-p");
        args.push_back("sim");
    }
    for (const std::string& a :
         {std::string("-d"), std::string("AT89C2051"), std::string("--serial"), std::string(kField),
          std::string("--serial-pool"), std::string("line"), std::string("--serial-lease"), std::string("5"),
          std::string("--central"), server.ConnInfo(), std::string("--station"), s.name, std::string("--db"),
          s.db.string(), std::string("--central-wait"), std::string("1"), std::string("--repeat"),
          std::string("auto"), kHex})
        args.push_back(a);
    Run run;
    // Each run's output on its own, so that its prompts are counted from nought.
    std::error_code ignored;
    fs::rename(folder / (s.name + ".out"), folder / (s.name + "-" + std::to_string(s.starts) + ".out"),
               ignored);
    run.pid = Spawn(args, (folder / (s.name + ".out")).string(), pipeFds[0]);
    ::close(pipeFds[0]);
    run.input = pipeFds[1];
    ::fcntl(run.input, F_SETFL, O_NONBLOCK);
    run.ends = Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(500, 6000)(rng));
    run.crash = std::uniform_int_distribution<int>(0, 2)(rng) != 0;  // two in three end by SIGKILL
    ++s.starts;
    return run;
}

void End(Station& s) {
    if (s.run.pid < 0)
        return;
    if (s.run.crash) {
        ::kill(s.run.pid, SIGKILL);
        ++s.kills;
    } else {
        (void)!::write(s.run.input, "q\n", 2);
        ++s.cleanEnds;
    }
    ::close(s.run.input);
    // A clean end that does not come (a pass that waits on the frozen line) is cut short.
    const auto until = Clock::now() + 20s;
    int status = 0;
    while (::waitpid(s.run.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ::kill(s.run.pid, SIGKILL);
            ::waitpid(s.run.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ++s.exits[WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)];
    s.run = {};
}

// How often the file holds the prompt for the next chip.
std::size_t Prompts(const fs::path& out) {
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t n = 0;
    for (auto at = text.find("Enter: Run the next device"); at != std::string::npos;
         at = text.find("Enter: Run the next device", at + 1))
        ++n;
    return n;
}

// One statement's rows through a connection of its own.
std::vector<std::vector<std::string>> Rows(const fs::path& db, const char* sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            rows.emplace_back();
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                rows.back().emplace_back(text != nullptr ? text : "");
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 1;
    std::mt19937 rng(seed);
    const fs::path folder = fs::temp_directory_path() / ("kvqor-pool-campaign-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::signal(SIGPIPE, SIG_IGN);

    kvqor::test::PgServer server;
    std::vector<Station> stations(kStations);
    for (int k = 0; k < kStations; ++k) {
        stations[static_cast<std::size_t>(k)].name = "st" + std::to_string(k + 1);
        stations[static_cast<std::size_t>(k)].db = folder / ("st" + std::to_string(k + 1) + ".db");
    }
    int serverStops = 0;
    auto serverBack = Clock::time_point::max();
    auto nextServerStop =
        Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(2000, 8000)(rng));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto now = Clock::now();
        for (Station& s : stations) {
            if (s.run.pid < 0) {
                s.run = Start(s, server, folder, rng);
            } else if (now >= s.run.ends) {
                End(s);
            } else {
                // The next chip each time the station asks for one, so that a "q" is read at once.
                const std::size_t asked = Prompts(folder / (s.name + ".out"));
                for (; s.run.prompts < asked; ++s.run.prompts)
                    (void)!::write(s.run.input, "\n", 1);
            }
        }
        if (server.Running() && now >= nextServerStop) {
            server.Stop("immediate");
            ++serverStops;
            serverBack = now + std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 3000)(rng));
        } else if (!server.Running() && now >= serverBack) {
            server.Start();
            nextServerStop =
                now + std::chrono::milliseconds(std::uniform_int_distribution<int>(2000, 8000)(rng));
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!server.Running())
        server.Start();
    for (Station& s : stations) {
        s.run.crash = false;
        End(s);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<std::string> broken;
    int syncFailures = 0;
    for (Station& s : stations) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        const int status =
            Wait(Spawn({KVQOR_CLI, "sync", "--db", s.db.string(), "--central", server.ConnInfo()},
                       (folder / (s.name + "-sync.out")).string(), devnull));
        ::close(devnull);
        if (status != 0) {
            ++syncFailures;
            broken.push_back(s.name + ": sync exited " + std::to_string(status));
        }
    }

    // No number on two passing chips, as the stations recorded them and as the server has them.
    std::map<std::string, int> localSerials;
    std::size_t localRows = 0, localPasses = 0;
    for (const Station& s : stations) {
        if (const auto check = Rows(s.db, "PRAGMA integrity_check"); check.empty() || check[0][0] != "ok")
            broken.push_back(s.name + ": integrity_check " + (check.empty() ? "gave nothing" : check[0][0]));
        localRows += std::stoull(Rows(s.db, "SELECT count(*) FROM passes")[0][0]);
        for (const auto& row :
             Rows(s.db, "SELECT serial FROM passes WHERE result = 'pass' AND serial <> ''")) {
            ++localPasses;
            if (++localSerials[row[0]] == 2)
                broken.push_back("serial " + row[0] + " on two passing chips (local records)");
        }
        const std::string local = Rows(s.db, "SELECT count(*) FROM passes")[0][0];
        const std::string central =
            server.Value("SELECT count(*) FROM kvqor_passes WHERE station = '" + s.name + "'");
        const std::string distinct =
            server.Value("SELECT count(DISTINCT seq) FROM kvqor_passes WHERE station = '" + s.name + "'");
        if (local != central || local != distinct)
            broken.push_back(s.name + ": " + local + " rows locally, " + central + " on the server (" +
                             distinct + " distinct)");
    }
    for (const auto& row : server.Query("SELECT serial, count(*) FROM kvqor_passes WHERE result = 'pass' AND "
                                        "serial <> '' GROUP BY serial HAVING count(*) > 1"))
        broken.push_back("serial " + row[0] + " on " + row[1] + " passing chips (server)");
    const std::uint64_t issued = std::stoull(server.Value("SELECT next_number FROM kvqor_serial_pools")) - 1;
    const std::uint64_t free = std::stoull(server.Value("SELECT count(*) FROM kvqor_serial_free"));

    int starts = 0, kills = 0, clean = 0;
    std::map<int, int> exits;
    for (const Station& s : stations) {
        starts += s.starts;
        kills += s.kills;
        clean += s.cleanEnds;
        for (const auto& [status, n] : s.exits)
            exits[status] += n;
    }
    std::printf("%d stations x %d programmers, %.0f s (seed %u): %d runs, %d SIGKILLed, %d ended cleanly\n",
                kStations, kProgrammers, wall, seed, starts, kills, clean);
    std::printf("server stopped (immediate) %d times\n", serverStops);
    for (const auto& [status, n] : exits)
        std::printf("  exit %d: %d\n", status, n);
    std::printf(
        "rows %zu, passes with a number %zu; numbers leased %llu, free again %llu, skipped %llu\n", localRows,
        localPasses, static_cast<unsigned long long>(issued), static_cast<unsigned long long>(free),
        static_cast<unsigned long long>(issued - free - std::min<std::uint64_t>(issued - free, localPasses)));
    std::printf("sync failures %d\n", syncFailures);
    for (const std::string& b : broken)
        std::printf("BROKEN: %s\n", b.c_str());
    std::printf("broken promises: %zu\n", broken.size());
    if (broken.empty())
        fs::remove_all(folder);
    else
        std::printf("runs kept in %s\n", folder.c_str());
    return broken.empty() ? 0 : 1;
}
