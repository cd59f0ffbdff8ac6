// SPDX-License-Identifier: GPL-3.0-or-later
// What production data costs: the time recording adds to each pass with full durability (the row
// committed and synced, the serial number taken from and given back to its state file), and
// kvqor-cli history over 100,000 rows in each of its forms.
// Prints its figures; it is not a test. Usage: kvqor-bench-production [FOLDER] (default: /tmp).

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTools.h"
#include "bench/production/BenchRows.h"
#include "production/PassDatabase.h"
#include "production/SerialAllocator.h"

namespace {

namespace fs = std::filesystem;
using namespace kvqor::production;
using namespace kvqor::bench;

// The time kvqor-cli history took, or a negative number when it failed.
double RunHistory(const fs::path& db, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KVQOR_CLI, "history", "--db", db.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto start = Clock::now();
    const int status = RunQuietly(args);
    const double ms = Ms(Clock::now() - start);
    return status == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        fs::path(argc > 1 ? argv[1] : "/tmp") / ("kvqor-bench-production-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("files in %s\n", folder.c_str());

    // What the disk itself takes to make 4 KiB durable: the floor under every figure below.
    {
        const int fd = ::open((folder / "sync.probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string block(4096, 'x');
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            const auto t0 = Clock::now();
            if (::pwrite(fd, block.data(), block.size(), 0) < 0 || ::fsync(fd) != 0)
                break;
            ms.push_back(Ms(Clock::now() - t0));
        }
        ::close(fd);
        if (ms.empty()) {
            kvqor::bench::NoFigure("production.fsync_4k.median", "ms", "-", "write or fsync failed");
        } else {
            kvqor::bench::Figure("production.fsync_4k.median",
                                 PrintSpread("bare write + fsync of 4 KiB", ms).median, "ms", "-",
                                 "what the disk takes: the floor under the figures below");
        }
    }

    // Per pass: the row, and a number taken and (for one pass in twenty) given back.
    {
        PassDatabase db;
        if (const auto opened = db.Open((folder / "passes.db").string()); !opened) {
            std::fprintf(stderr, "%s\n", opened.Failure().message.c_str());
            return 1;
        }
        SerialField field;
        SerialAllocator numbers(field, (folder / "serial.state").string());
        (void)numbers.Open();
        std::vector<double> record, serial, both;
        for (int i = 0; i < 300; ++i) {
            const auto t0 = Clock::now();
            const auto n = numbers.Take();
            const auto t1 = Clock::now();
            (void)db.Record(BenchRow(i));
            if (i % 20 == 0 && n)
                (void)numbers.GiveBack(*n);
            const auto t2 = Clock::now();
            serial.push_back(Ms(t1 - t0));
            record.push_back(Ms(t2 - t1));
            both.push_back(Ms(t2 - t0));
        }
        PrintSpread("row committed (WAL, synchronous=FULL)", record);
        PrintSpread("serial number taken (state file synced)", serial);
        const Spread wait = PrintSpread("all that a pass waits for (goal < 5 ms)", both);
        kvqor::bench::Figure("production.pass_wait.median", wait.median, "ms", "< 5");
        kvqor::bench::Figure("production.pass_wait.p99", wait.p99, "ms", "< 5",
                             "the row committed and the serial number taken");
    }

    // history over 100,000 rows, written in one transaction to set it up quickly.
    {
        const fs::path path = folder / "history.db";
        if (!FillPasses(path, 100000))
            return 1;

        struct Form {
            const char* name;
            const char* key;
            const char* goal;
            std::vector<std::string> extra;
        };
        for (const Form& form :
             {Form{"history, text, 100,000 rows (goal < 1 s)", "text", "< 1000", {}},
              Form{"history --csv, 100,000 rows", "csv", "-", {"--csv"}},
              Form{"history --json, 100,000 rows", "json", "-", {"--json"}},
              Form{"history --serial 150000 (one row)", "serial", "-", {"--serial", "150000"}},
              Form{"history --result fail (5,000 rows)", "fail", "-", {"--result", "fail"}}}) {
            std::vector<double> ms;
            for (int i = 0; i < 5; ++i)
                ms.push_back(RunHistory(path, form.extra));
            const std::string key = std::string("production.history_") + form.key;
            if (std::any_of(ms.begin(), ms.end(), [](double m) { return m < 0; })) {
                std::printf("%-44s kvqor-cli history failed\n", form.name);
                kvqor::bench::NoFigure(key, "ms", form.goal, "kvqor-cli history failed");
                continue;
            }
            kvqor::bench::Figure(key, PrintSpread(form.name, ms).median, "ms", form.goal,
                                 "median of 5 runs over 100,000 rows");
        }
    }
    fs::remove_all(folder);
    return 0;
}
