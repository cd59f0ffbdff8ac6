// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RunFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace kvqor::cli {

namespace {

namespace fs = std::filesystem;

// What makes two names one file: the device and inode of a file that is there, or the name a
// file not yet there will be created under.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    fs::path created;

    bool operator==(const Identity&) const = default;
};

// Empty for a file that exists but is not a regular one.
std::optional<Identity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return std::nullopt;
        return Identity{true, info.st_dev, info.st_ino, {}};
    }
    // A link to a file not yet there creates the file it points to.
    std::error_code ec;
    fs::path name = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(name, ec); ++hops) {
        const fs::path target = fs::read_symlink(name, ec);
        if (ec)
            break;
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    return Identity{false, 0, 0, fs::weakly_canonical(name, ec).lexically_normal()};
}

}  // namespace

std::vector<RunFile> RunFilesOf(const CliOptions& o) {
    std::vector<RunFile> files;
    const auto add = [&files](const std::string& path, const std::string& name, bool written) {
        files.push_back({path, name, written});
    };
    if (!o.saveJob.empty())
        add(o.saveJob, "--save-job " + o.saveJob, true);
    if (!o.tracePath.empty())
        add(o.tracePath, "--trace " + o.tracePath, true);
    if (!o.logPath.empty())
        add(o.logPath, "--log " + o.logPath, true);
    const bool hasFile = !o.file.empty() && o.file != kStandardOutput;
    if (hasFile && o.command == Command::Read)
        add(o.file, "the file read FILE saves, " + o.file, true);
    if (!o.dbPath.empty() && o.command != Command::History) {
        add(o.dbPath, "--db " + o.dbPath, true);
        // SQLite keeps the database's write-ahead log, shared memory and journal beside it.
        add(o.dbPath + "-wal", "the write-ahead log of --db " + o.dbPath, true);
        add(o.dbPath + "-shm", "the shared memory of --db " + o.dbPath, true);
        add(o.dbPath + "-journal", "the journal of --db " + o.dbPath, true);
    }
    if (!o.serialState.empty()) {
        add(o.serialState, "--serial-state " + o.serialState, true);
        add(o.serialState + ".lock", "the lock of --serial-state " + o.serialState, true);
    }
    if (hasFile && o.command != Command::Read)
        add(o.file, "the firmware file " + o.file, false);
    if (!o.jobPasswordFile.empty())
        add(o.jobPasswordFile, "--job-password-file " + o.jobPasswordFile, false);
    return files;
}

Result<void> CheckRunFiles(const std::vector<RunFile>& files) {
    std::vector<std::optional<Identity>> identities;
    identities.reserve(files.size());
    for (const RunFile& f : files)
        identities.push_back(IdentityOf(f.path));
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!files[i].written && !files[j].written)
                continue;
            if (!identities[i] || !identities[j] || !(*identities[i] == *identities[j]))
                continue;
            return Error{files[j].name + " is the same file as " + files[i].name +
                             ": a run never writes over a file of its own",
                         {}};
        }
    }
    return {};
}

}  // namespace kvqor::cli
