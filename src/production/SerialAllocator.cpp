// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/SerialAllocator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "device/SafeWrite.h"

namespace kvqor::production {

namespace fs = std::filesystem;

constexpr std::string_view kNotRegular = "not a regular file";

std::string ResolvedStatePath(const std::string& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    if (ec)
        return path;
    // Links are followed one by one so that a dangling one still leads to the file it names, the
    // one the first write creates; the loop's bound is the system's own limit on nested links.
    for (int hops = 0; hops < 40; ++hops) {
        const fs::path folder = fs::weakly_canonical(at.parent_path(), ec);
        if (ec)
            break;
        at = folder / at.filename();
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec)
            break;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec)
            break;
        at = target.is_absolute() ? target : folder / target;
    }
    return at.lexically_normal().string();
}

namespace {

// The PID a holder of the lock wrote into it, if any.
std::optional<long> HolderOf(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    long pid = 0;
    if (got <= 0)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text, text + got, pid);
    if (ec != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

}  // namespace

// Serialises the read-change-write of the state file between processes. The lock lives beside
// the resolved file, since the state file itself is replaced by every write. Its holder writes its
// PID into it, so that whoever waits can name it.
class SerialAllocator::FileLock {
public:
    FileLock(const std::string& resolved, const StateLockWait& wait) {
        const std::string lockPath = resolved + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd_ < 0) {
            Fail(Error::FromErrno(errno), resolved);
            return;
        }
        std::chrono::milliseconds waited{0};
        bool told = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                Fail(Error::FromErrno(errno), resolved);
                return;
            }
            const std::optional<long> holder = HolderOf(fd_);
            const std::string by = holder ? " (held by process " + std::to_string(*holder) + ")" : "";
            if (waited >= wait.bound) {
                const auto seconds = std::chrono::duration<double>(wait.bound).count();
                std::ostringstream text;
                text << "gave up after " << seconds << " s waiting for its lock " << lockPath << by;
                Fail({text.str(), std::make_error_code(std::errc::timed_out)}, resolved);
                return;
            }
            if (!told && wait.waiting) {
                wait.waiting("waiting for the lock " + lockPath + " of the serial state file" + by);
                told = true;
            }
            if (wait.pause)
                wait.pause(wait.interval);
            else
                std::this_thread::sleep_for(wait.interval);
            waited += wait.interval;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_, 0) == 0)
            (void)::pwrite(fd_, pid.data(), pid.size(), 0);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Why the lock could not be taken; empty once it is held.
    const std::optional<kvqor::Error>& Failure() const { return failure_; }

private:
    void Fail(const Error& why, const std::string& resolved) {
        failure_ = Error{"cannot lock the serial state file " + resolved + ": " + why.message, why.code};
    }

    int fd_ = -1;
    std::optional<kvqor::Error> failure_;
};

SerialAllocator::SerialAllocator(SerialField field, std::string statePath)
    : field_(field), statePath_(std::move(statePath)) {
    memory_.next = field_.first;
}

namespace {

// The state file's text, read only from a regular file and only up to its bound: a device or a
// pipe named by mistake would otherwise never end, or block.
Result<std::string> ReadStateText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error::FromErrno(errno);
    struct stat info {};
    std::string text;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error{std::string(kNotRegular), {}};
    } else {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
            if (text.size() > kMaxStateFileBytes) {
                error = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    if (error != 0)
        return Error::FromErrno(error);
    return text;
}

}  // namespace

Result<void> SerialAllocator::Load(const std::string& path, State& state) {
    if (statePath_.empty()) {
        state = memory_;
        return {};
    }
    if (struct stat any{}; ::lstat(path.c_str(), &any) != 0 && errno == ENOENT) {
        state = State{field_.first, {}};
        return {};
    }
    const Result<std::string> text = ReadStateText(path);
    if (!text) {
        const Error& why = text.Failure();
        return Error{"cannot read the serial state file " + path + ": " + why.message, why.code};
    }
    // Exactly one "next" line with one number, at most one "free" line, every free number below
    // next and named once. Anything else may have been edited by hand or by another program; guessing
    // which line is right could hand out a number twice.
    auto inconsistent = [&](const std::string& why) {
        return Error{"the serial state file " + path + " is inconsistent: " + why, {}};
    };
    State read;
    int nextLines = 0;
    int freeLines = 0;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::vector<std::uint64_t> values;
        for (std::string number; words >> number;) {
            std::uint64_t value = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (ec != std::errc() || end != number.data() + number.size())
                return Error{
                    "the serial state file " + path + " is damaged: '" + number + "' is not a number", {}};
            values.push_back(value);
        }
        if (key == "next") {
            if (++nextLines > 1)
                return inconsistent("more than one 'next' line");
            if (values.size() != 1)
                return inconsistent("'next' takes one number");
            read.next = values.front();
        } else if (key == "free") {
            if (++freeLines > 1)
                return inconsistent("more than one 'free' line");
            for (std::uint64_t value : values) {
                if (!read.free.insert(value).second)
                    return inconsistent("free number " + std::to_string(value) + " is named twice");
            }
        } else {
            return Error{"the serial state file " + path + " is damaged: unknown line '" + key + "'", {}};
        }
    }
    if (nextLines == 0)
        return Error{"the serial state file " + path + " is damaged: no 'next' line", {}};
    if (!read.free.empty() && *read.free.rbegin() >= read.next) {
        return inconsistent("free number " + std::to_string(*read.free.rbegin()) + " is not below next " +
                            std::to_string(read.next));
    }
    state = std::move(read);
    return {};
}

Result<void> SerialAllocator::Save(const std::string& path, const State& state) {
    if (statePath_.empty()) {
        memory_ = state;
        return {};
    }
    std::string text = "next " + std::to_string(state.next) + "\nfree";
    for (std::uint64_t n : state.free)
        text += " " + std::to_string(n);
    text += "\n";
    if (const auto written = WriteFileSafely(path, text); !written) {
        const Error& why = written.Failure();
        return Error{"cannot write the serial state file " + path + ": " + why.message, why.code};
    }
    return {};
}

Result<void> SerialAllocator::Locked(const std::function<Result<bool>(State&)>& change) {
    std::lock_guard guard(mutex_);
    std::string path;
    std::optional<FileLock> lock;
    if (!statePath_.empty()) {
        // Resolved at every change: whatever name reaches the file, the lock and the write are
        // those of the file itself.
        path = ResolvedStatePath(statePath_);
        // Checked before the lock is made beside it: a device (/dev/zero) has no business with one.
        if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return Error{"cannot read the serial state file " + path + ": " + std::string(kNotRegular), {}};
        lock.emplace(path, lockWait_);
        if (const auto& why = lock->Failure())
            return *why;
    }
    State state;
    if (auto loaded = Load(path, state); !loaded)
        return loaded;
    const Result<bool> changed = change(state);
    if (!changed)
        return changed.Failure();
    if (*changed)
        return Save(path, state);
    return {};
}

Result<void> SerialAllocator::Open() {
    return Locked([&](State& state) -> Result<bool> {
        const std::uint64_t next = state.free.empty() ? state.next : *state.free.begin();
        if (auto encoded = EncodeSerial(field_, next); !encoded)
            return encoded.Failure();
        return false;
    });
}

Result<std::uint64_t> SerialAllocator::Take() {
    std::uint64_t number = 0;
    const Result<void> taken = Locked([&](State& state) -> Result<bool> {
        if (!state.free.empty()) {
            number = *state.free.begin();
            state.free.erase(state.free.begin());
        } else {
            number = state.next;
            if (number > field_.Largest() || state.next > UINT64_MAX - field_.step)
                return Error{"no serial number left: " + std::to_string(number) + " does not fit the field",
                             {}};
            state.next += field_.step;
        }
        return true;
    });
    if (!taken)
        return taken.Failure();
    return number;
}

Result<void> SerialAllocator::GiveBack(std::uint64_t number) {
    return Locked([&](State& state) -> Result<bool> {
        if (number >= state.next)
            return false;  // the file was reset meanwhile: nothing to give back to
        return state.free.insert(number).second;
    });
}

std::uint64_t SerialAllocator::Peek() {
    std::uint64_t next = field_.first;
    (void)Locked([&](State& state) -> Result<bool> {
        next = state.free.empty() ? state.next : *state.free.begin();
        return false;
    });
    return next;
}

}  // namespace kvqor::production
