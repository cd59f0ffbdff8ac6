// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real kvqor-cli and kvqor-sim programs as child processes, for tests that run them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvqor::cli::test {

namespace process {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
}  // namespace process
using namespace process;

inline std::vector<char*> Argv(const std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A simulated programmer served by kvqor-sim on a pseudo-terminal, reached through a symlink.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> options) {
        static int counter = 0;
        link_ = fs::path(::testing::TempDir()) /
                ("kvqor-cli-tty-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove(link_);
        options.insert(options.begin(), {"--link", link_.string()});
        const std::string program = KVQOR_SIM;
        std::vector<char*> argv = Argv(program, options);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!fs::is_symlink(link_) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~SimProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string Port() const { return link_.string(); }

private:
    fs::path link_;
    pid_t pid_ = -1;
};

struct ProgramRun {
    int status = -1;
    double cpuSeconds = 0;  // user and system time the program used
    std::string out;
    std::string err;
};

// A standard output whose reader has gone, as in 'kvqor-cli read - | true'.
inline const char* const kClosedPipe = "a pipe nobody reads";

// Runs kvqor-cli with `input` on its standard input (a pipe, so not a terminal). `whileRunning`
// is called with the process id and the output so far, every few milliseconds. With `stdoutPath`
// the program writes its standard output there instead (a full device, say, or kClosedPipe).
inline ProgramRun RunProgram(std::vector<std::string> args, const std::string& input = {},
                             const std::function<void(pid_t, const std::string&)>& whileRunning = {},
                             std::chrono::seconds limit = std::chrono::seconds(60),
                             const char* stdoutPath = nullptr) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const std::string program = KVQOR_CLI;
    std::vector<char*> argv = Argv(program, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (stdoutPath == kClosedPipe) {
            int closed[2];
            if (::pipe(closed) == 0) {
                ::close(closed[0]);
                ::dup2(closed[1], STDOUT_FILENO);
            }
        } else if (stdoutPath != nullptr) {
            ::dup2(::open(stdoutPath, O_WRONLY), STDOUT_FILENO);
        }
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty()) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);

    ProgramRun run;
    const auto until = Clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < until) {
        ::poll(fds, 2, 5);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (whileRunning)
            whileRunning(pid, run.out + run.err);
    }
    if (open > 0)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    return run;
}

}  // namespace kvqor::cli::test
