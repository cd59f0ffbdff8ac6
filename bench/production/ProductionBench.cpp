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

#include "production/PassDatabase.h"
#include "production/SerialAllocator.h"

namespace {

namespace fs = std::filesystem;
using namespace kvqor::production;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void PrintSpread(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%-44s mean %6.2f ms  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what,
                sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

PassRow Row(int i) {
    PassRow row;
    row.started_at = "2026-03-01T08:00:00.000Z";
    row.finished_at = "2026-03-01T08:00:03.000Z";
    row.station = "line-1";
    row.port = "/dev/ttyUSB" + std::to_string(i % 8);
    row.port_id = "/dev/serial/by-id/usb-FTDI_FT232R_A" + std::to_string(i % 8) + "-if00-port0";
    row.programmer = "SM/03/0101";
    row.part = "AT89C2051";
    row.operation = "auto";
    row.file = "/srv/firmware/blink51_at89c2051.hex";
    row.file_sha256 = "15ada69737fa5f09bd1aa7923070c64ff348a4a7c624e94a84646155a6fc0e08";
    row.checksum = "8538H";
    row.serial = std::to_string(100000 + i);
    row.result = i % 20 == 0 ? "fail" : "pass";
    row.step = i % 20 == 0 ? "verify" : "";
    row.report = i % 20 == 0 ? "Verify...Fail:E013; Command......Abort" : "";
    row.kvqor_version = "3.1.0";
    return row;
}

double RunHistory(const fs::path& db, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KVQOR_CLI, "history", "--db", db.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Ms(Clock::now() - start);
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
        PrintSpread("bare write + fsync of 4 KiB", ms);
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
            (void)db.Record(Row(i));
            if (i % 20 == 0 && n)
                (void)numbers.GiveBack(*n);
            const auto t2 = Clock::now();
            serial.push_back(Ms(t1 - t0));
            record.push_back(Ms(t2 - t1));
            both.push_back(Ms(t2 - t0));
        }
        PrintSpread("row committed (WAL, synchronous=FULL)", record);
        PrintSpread("serial number taken (state file synced)", serial);
        PrintSpread("all that a pass waits for (goal < 5 ms)", both);
    }

    // history over 100,000 rows, written in one transaction to set it up quickly.
    {
        const fs::path path = folder / "history.db";
        {
            PassDatabase db;
            (void)db.Open(path.string());
        }
        sqlite3* handle = nullptr;
        sqlite3_open(path.c_str(), &handle);
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle,
                           ("INSERT INTO passes (" + PassColumnList() + ") VALUES (" +
                            [] {
                                std::string marks = "?";
                                for (std::size_t k = 1; k < kPassColumns.size(); ++k)
                                    marks += ",?";
                                return marks;
                            }() +
                            ")")
                               .c_str(),
                           -1, &insert, nullptr);
        for (int i = 0; i < 100000; ++i) {
            const PassRow row = Row(i);
            int column = 1;
            for (const PassColumn& c : kPassColumns)
                sqlite3_bind_text(insert, column++, (row.*c.field).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(handle);

        struct Form {
            const char* name;
            std::vector<std::string> extra;
        };
        for (const Form& form : {Form{"history, text, 100,000 rows (goal < 1 s)", {}},
                                 Form{"history --csv, 100,000 rows", {"--csv"}},
                                 Form{"history --json, 100,000 rows", {"--json"}},
                                 Form{"history --serial 150000 (one row)", {"--serial", "150000"}},
                                 Form{"history --result fail (5,000 rows)", {"--result", "fail"}}}) {
            std::vector<double> ms;
            for (int i = 0; i < 5; ++i)
                ms.push_back(RunHistory(path, form.extra));
            PrintSpread(form.name, ms);
        }
    }
    fs::remove_all(folder);
    return 0;
}
