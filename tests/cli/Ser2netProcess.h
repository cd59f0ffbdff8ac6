// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real ser2net (version 4) serving serial devices on loopback, started with a configuration it
// is given in a fresh temporary folder, and stopped with the test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kvqor::cli::test {

// A TCP port on loopback that nobody listens on at the moment.
inline std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("no free port on loopback");
    ::close(fd);
    return ntohs(a.sin_port);
}

// True once something listens on 127.0.0.1:`port` (read from the kernel's table, so that no
// connection is made to find out).
inline bool Listening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

class Ser2netProcess {
public:
    enum class Kind { Raw, Rfc2217 };
    struct Line {
        std::string device;
        Kind kind = Kind::Raw;
    };

    Ser2netProcess(const std::filesystem::path& folder, const std::vector<Line>& lines) : lines_(lines) {
        const auto config = folder / "ser2net.yaml";
        std::ofstream yaml(config);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ports_.push_back(FreeLoopbackPort());
            yaml << "connection: &line" << i << "\n"
                 << "    accepter: " << (lines[i].kind == Kind::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp")
                 << ",127.0.0.1," << ports_.back() << "\n"
                 << "    connector: serialdev," << lines[i].device
                 << ",19200n81,local\n"
                 // ser2net would otherwise hold each reply up to 20 ms to gather more.
                 << "    options:\n"
                 << "      chardelay: false\n";
        }
        yaml.close();
        const std::string pidFile = (folder / "ser2net.pid").string();
        const std::string configPath = config.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            // -n: in the foreground; -u: no UUCP lock files (the test may not write /var/lock).
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("ser2net", "ser2net", "-n", "-u", "-c", configPath.c_str(), "-P", pidFile.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (std::uint16_t p : ports_) {
            while (!Listening(p) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Ser2netProcess() { Stop(SIGTERM); }
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    // The port name kvqor opens line `i` by: tcp:127.0.0.1:P or rfc2217:127.0.0.1:P.
    std::string Name(std::size_t i) const {
        return std::string(lines_[i].kind == Kind::Rfc2217 ? "rfc2217" : "tcp") +
               ":127.0.0.1:" + std::to_string(ports_[i]);
    }
    std::uint16_t Port(std::size_t i) const { return ports_[i]; }

    void Stop(int signal) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::vector<Line> lines_;
    std::vector<std::uint16_t> ports_;
    pid_t pid_ = -1;
};

}  // namespace kvqor::cli::test
