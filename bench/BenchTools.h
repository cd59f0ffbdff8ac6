// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks share: timing a piece of work, finding and running another program, and
// printing a figure in the one line form that scripts/bench.sh reads.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kvqor::bench {

inline double MedianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The median time of `runs` runs of `work`, in milliseconds.
template <typename Work>
double TimeMs(int runs, Work work) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return MedianMs(samples);
}

inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((std::filesystem::path(dirs.substr(start, end - start)) / program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs a program found on the PATH and waits for it; true if it exited with 0.
inline bool Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A figure for scripts/bench.sh, beside the human lines: tab-separated
//   figure  NAME  VALUE  UNIT  GOAL  NOTE
// GOAL is "<= X", ">= X" or "-" (none); the script compares. VALUE is "n/a" when the figure could
// not be measured here, with the reason as NOTE: never a made-up number.
inline void PrintFigureLine(std::string_view name, std::string_view value, std::string_view unit,
                            std::string_view goal, std::string_view note) {
    std::string line = "figure";
    for (std::string_view field : {name, value, unit, goal, note}) {
        line += '\t';
        line += field;
    }
    std::puts(line.c_str());
    std::fflush(stdout);
}

inline void Figure(std::string_view name, double value, std::string_view unit, std::string_view goal,
                   std::string_view note = "") {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    PrintFigureLine(name, text, unit, goal, note);
}

inline void NoFigure(std::string_view name, std::string_view unit, std::string_view goal,
                     std::string_view why) {
    PrintFigureLine(name, "n/a", unit, goal, why);
}

// Starts the program at `args[0]` without waiting, its output and errors into the file `out`
// (added to it when `append`), its input from `input` when that is given, in the folder `cwd`
// when that is given; its process id.
inline pid_t SpawnLogged(std::vector<std::string> args, const std::string& out, int input = -1,
                         bool append = false, const std::string& cwd = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
        if (input >= 0)
            ::dup2(input, STDIN_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(o, STDERR_FILENO);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace kvqor::bench
