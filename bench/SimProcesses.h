// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvqor-sim processes for the benchmarks: one programmer per pseudo-terminal, each reached through
// a symlink in a folder. KVQOR_SIM names the program.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvqor::bench {

// Starts `args` (the program first) with its standard output on `out` and nothing on its input.
inline pid_t SpawnTo(const std::vector<std::string>& args, int out) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// kvqor-sim processes serving the programmers on pseudo-terminals, linked under `folder`.
class Simulators {
public:
    Simulators(const std::filesystem::path& folder, int count, const std::vector<std::string>& options = {}) {
        const int null = ::open("/dev/null", O_WRONLY);
        for (int i = 0; i < count; ++i) {
            const std::filesystem::path link = folder / ("tty" + std::to_string(i));
            std::filesystem::remove(link);
            std::vector<std::string> args{KVQOR_SIM, "--link", link.string()};
            args.insert(args.end(), options.begin(), options.end());
            pids_.push_back(SpawnTo(args, null));
            links_.push_back(link.string());
        }
        ::close(null);
        for (const std::string& link : links_) {
            for (int tries = 0; tries < 500 && !std::filesystem::is_symlink(link); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Simulators() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    const std::vector<std::string>& Ports() const { return links_; }

private:
    std::vector<pid_t> pids_;
    std::vector<std::string> links_;
};

}  // namespace kvqor::bench
