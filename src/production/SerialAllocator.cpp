// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/SerialAllocator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/SafeWrite.h"

namespace kvqor::production {

// Serialises the read-change-write of the state file between processes.
class SerialAllocator::FileLock {
public:
    explicit FileLock(const std::string& statePath) {
        if (statePath.empty())
            return;
        fd_ = ::open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            failure_ = Error::FromErrno(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                failure_ = Error::FromErrno(errno);
                return;
            }
        }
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
    int fd_ = -1;
    std::optional<kvqor::Error> failure_;
};

SerialAllocator::SerialAllocator(SerialField field, std::string statePath)
    : field_(field), statePath_(std::move(statePath)) {
    memory_.next = field_.first;
}

Result<void> SerialAllocator::Load(State& state) {
    if (statePath_.empty()) {
        state = memory_;
        return {};
    }
    if (::access(statePath_.c_str(), F_OK) != 0 && errno == ENOENT) {
        state = State{field_.first, {}};
        return {};
    }
    std::ifstream in(statePath_);
    if (!in) {
        const Error why = Error::FromErrno(errno);
        return Error{"cannot read the serial state file " + statePath_ + ": " + why.message, why.code};
    }
    State read;
    bool sawNext = false;
    bool damaged = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string number;
        while (words >> number) {
            std::uint64_t value = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            damaged |= ec != std::errc() || end != number.data() + number.size();
            if (key == "next") {
                read.next = value;
                sawNext = true;
            } else if (key == "free") {
                read.free.insert(value);
            }
        }
    }
    if (damaged || !sawNext)
        return Error{"the serial state file " + statePath_ + " is damaged", {}};
    state = std::move(read);
    return {};
}

Result<void> SerialAllocator::Save(const State& state) {
    if (statePath_.empty()) {
        memory_ = state;
        return {};
    }
    std::string text = "next " + std::to_string(state.next) + "\nfree";
    for (std::uint64_t n : state.free)
        text += " " + std::to_string(n);
    text += "\n";
    if (const auto written = WriteFileSafely(statePath_, text); !written) {
        const Error& why = written.Failure();
        return Error{"cannot write the serial state file " + statePath_ + ": " + why.message, why.code};
    }
    return {};
}

Result<void> SerialAllocator::LoadLocked(const FileLock& lock, State& state) {
    if (const auto& why = lock.Failure())
        return Error{"cannot lock the serial state file " + statePath_ + ": " + why->message, why->code};
    return Load(state);
}

Result<void> SerialAllocator::Open() {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (auto loaded = LoadLocked(lock, state); !loaded)
        return loaded;
    const std::uint64_t next = state.free.empty() ? state.next : *state.free.begin();
    if (auto encoded = EncodeSerial(field_, next); !encoded)
        return encoded.Failure();
    return {};
}

Result<std::uint64_t> SerialAllocator::Take() {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (auto loaded = LoadLocked(lock, state); !loaded)
        return loaded.Failure();
    std::uint64_t number = 0;
    if (!state.free.empty()) {
        number = *state.free.begin();
        state.free.erase(state.free.begin());
    } else {
        number = state.next;
        if (number > field_.Largest() || state.next > UINT64_MAX - field_.step)
            return Error{"no serial number left: " + std::to_string(number) + " does not fit the field", {}};
        state.next += field_.step;
    }
    if (auto saved = Save(state); !saved)
        return saved.Failure();
    return number;
}

Result<void> SerialAllocator::GiveBack(std::uint64_t number) {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (auto loaded = LoadLocked(lock, state); !loaded)
        return loaded;
    if (number >= state.next)
        return {};  // the file was reset meanwhile: nothing to give back to
    state.free.insert(number);
    return Save(state);
}

std::uint64_t SerialAllocator::Peek() {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (!Load(state))
        return field_.first;
    return state.free.empty() ? state.next : *state.free.begin();
}

}  // namespace kvqor::production
