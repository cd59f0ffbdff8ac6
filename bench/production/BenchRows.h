// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the production benchmarks share: a typical row of a line, a file filled with many of them,
// and the spread of a set of timings.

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

namespace kvqor::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median = 0;
    double p99 = 0;
};

inline Spread PrintSpread(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%-46s mean %7.2f ms  median %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what,
                sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

// Pass `i` of a line of eight programmers, one in twenty failing its verify.
inline production::PassRow BenchRow(int i) {
    production::PassRow row;
    row.started_at = "2026-03-01T08:00:00.000Z";
    row.finished_at = "2026-03-01T08:00:03.000Z";
    row.station = "line-1";
    row.operator_name = "anna";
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

// A new pass record holding `count` rows, written in one transaction to set it up quickly.
inline bool FillPasses(const std::filesystem::path& path, int count) {
    {
        production::PassDatabase db;
        if (!db.Open(path.string()))
            return false;
    }
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, production::PassInsertSql().c_str(), -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        const production::PassRow row = BenchRow(i);
        int column = 1;
        for (const production::PassColumn& c : production::kPassColumns)
            sqlite3_bind_text(insert, column++, (row.*c.field).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return committed;
}

// Runs a program with its standard output thrown away; its exit status (-1 when it did not exit).
inline int RunQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kvqor::bench
