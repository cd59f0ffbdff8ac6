// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A throwaway PostgreSQL 15 server for tests and benchmarks: a cluster made by initdb in a fresh
// temporary folder, reached only through a Unix socket in that folder (no TCP listener), run by
// pg_ctl as the unprivileged user postgres when the tests run as root. It can be stopped (cleanly
// or as a crash), frozen and thawed (every server process stopped by SIGSTOP, so connections and
// new connects hang as on a hung machine), and started again on the same data.
// Header-only, so benches use it as well as tests; errors throw std::runtime_error.

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvqor::test {

class PgServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
    static constexpr int kPort = 5432;  // only names the socket file: nothing listens on TCP

    PgServer() {
        char folder[] = "/tmp/kvqor-pg-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("cannot make a folder for the test server");
        dir_ = folder;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw == nullptr)
                throw std::runtime_error("no user postgres to run the test server as");
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            Own(dir_);
        }
        CopyTemplate();
        // Fast to start and stop. Asynchronous commit stays on as some lines run it: a client that
        // needs a commit to be kept must ask for it in its session.
        WriteConfig("postgresql.auto.conf",
                    "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                    "listen_addresses = ''\nunix_socket_directories = '" +
                        dir_ + "'\nport = " + std::to_string(kPort) + "\n");
        Start();
    }
    ~PgServer() {
        try {
            Thaw();
            if (running_)
                Stop("immediate");
        } catch (...) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // How libpq reaches the server, as the superuser kvqor on database postgres.
    std::string ConnInfo(const std::string& dbname = "postgres") const {
        return "host=" + dir_ + " port=" + std::to_string(kPort) + " user=kvqor dbname=" + dbname;
    }
    const std::string& Folder() const { return dir_; }
    std::string Data() const { return dir_ + "/data"; }
    bool Running() const { return running_; }

    void Start() {
        Run({std::string(kBin) + "pg_ctl", "-D", Data(), "-w", "-t", "60", "-l", dir_ + "/server.log",
             "start"},
            dir_ + "/pg_ctl.log");
        running_ = true;
    }
    // mode: smart, fast or immediate (a crash: no checkpoint, clients cut off).
    void Stop(const std::string& mode = "fast") {
        Thaw();
        Run({std::string(kBin) + "pg_ctl", "-D", Data(), "-w", "-t", "60", "-m", mode, "stop"},
            dir_ + "/pg_ctl.log");
        running_ = false;
    }
    void Restart() {
        if (running_)
            Stop();
        Start();
    }
    // Reads the configuration files again (pg_hba.conf after WriteConfig).
    void Reload() { Run({std::string(kBin) + "pg_ctl", "-D", Data(), "reload"}, dir_ + "/pg_ctl.log"); }

    // Every server process stops where it is: connects and queries get no answer until Thaw.
    void Freeze() {
        frozen_ = true;
        Signal(SIGSTOP);
    }
    void Thaw() {
        if (!frozen_)
            return;
        frozen_ = false;
        Signal(SIGCONT);
    }

    // Writes a file of the data folder (pg_hba.conf, postgresql.auto.conf) readable by the server.
    void WriteConfig(const std::string& name, const std::string& text) {
        const std::string path = Data() + "/" + name;
        {
            std::ofstream out(path, std::ios::trunc);
            out << text;
            if (!out)
                throw std::runtime_error("cannot write " + path);
        }
        ::chmod(path.c_str(), 0600);
        if (uid_ != 0 && ::chown(path.c_str(), uid_, gid_) != 0)
            throw std::runtime_error("cannot hand " + path + " to postgres");
    }

    // Runs SQL as the superuser; the rows as text (NULL as ""). Throws with the server's message.
    std::vector<std::vector<std::string>> Query(const std::string& sql,
                                                const std::string& dbname = "postgres") const {
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(ConnInfo(dbname).c_str()), PQfinish);
        if (PQstatus(conn.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn.get()));
        std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), sql.c_str()), PQclear);
        const ExecStatusType status = PQresultStatus(res.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn.get()));
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < PQntuples(res.get()); ++r) {
            rows.emplace_back();
            for (int c = 0; c < PQnfields(res.get()); ++c)
                rows.back().emplace_back(PQgetvalue(res.get(), r, c));
        }
        return rows;
    }
    // The first column of the first row.
    std::string Value(const std::string& sql, const std::string& dbname = "postgres") const {
        const auto rows = Query(sql, dbname);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    }

private:
    // initdb takes seconds; a fresh cluster is copied from one made once per machine and user.
    void CopyTemplate() const {
        namespace fs = std::filesystem;
        const fs::path shared = "/tmp/kvqor-pg15-template-" + std::to_string(::geteuid());
        if (!fs::exists(shared / "PG_VERSION")) {
            const std::string made = dir_ + "/template";
            Run({std::string(kBin) + "initdb", "-D", made, "-A", "trust", "-U", "kvqor", "--no-sync", "-E",
                 "UTF8", "--locale=C", "--no-instructions"},
                dir_ + "/initdb.log");
            // Another test may have made one meanwhile: then this one is simply not kept.
            std::error_code ignored;
            fs::rename(made, shared, ignored);
            fs::remove_all(made, ignored);
        }
        struct stat info {};
        if (::stat(shared.c_str(), &info) != 0 || info.st_uid != (uid_ != 0 ? uid_ : ::geteuid()))
            throw std::runtime_error(shared.string() + " is not the test server's own");
        Run({"cp", "-a", shared.string(), Data()}, dir_ + "/initdb.log");
    }

    void Own(const std::string& path) const {
        if (::chown(path.c_str(), uid_, gid_) != 0)
            throw std::runtime_error("cannot hand " + path + " to postgres");
    }

    // Runs a PostgreSQL program as the server's user, its output in `log`; throws when it fails.
    void Run(const std::vector<std::string>& command, const std::string& log) const {
        std::vector<std::string> argv;
        if (uid_ != 0)
            argv = {"runuser", "-u", "postgres", "--"};
        argv.insert(argv.end(), command.begin(), command.end());
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The server inherits these: a file, not a pipe, so nobody waits for it to close them.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (::chdir(dir_.c_str()) != 0)
                ::_exit(126);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            throw std::runtime_error("test server: " + argv[uid_ != 0 ? 4 : 0] + " failed: " + text);
        }
    }

    // The postmaster and every process it started.
    std::vector<pid_t> ServerProcesses() const {
        std::vector<pid_t> pids;
        std::ifstream pidFile(Data() + "/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0)
            return pids;
        pids.push_back(postmaster);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the name may hold spaces, so read after its last ')'.
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            long ppid = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == postmaster)
                pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return pids;
    }

    void Signal(int signal) const {
        for (pid_t pid : ServerProcesses())
            ::kill(pid, signal);
    }

    std::string dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool running_ = false;
    bool frozen_ = false;
};

}  // namespace kvqor::test
