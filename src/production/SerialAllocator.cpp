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
            error_ = std::strerror(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = std::strerror(errno);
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
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

SerialAllocator::SerialAllocator(SerialField field, std::string statePath)
    : field_(field), statePath_(std::move(statePath)) {
    memory_.next = field_.first;
}

bool SerialAllocator::Load(State& state, std::string& error) {
    if (statePath_.empty()) {
        state = memory_;
        return true;
    }
    if (::access(statePath_.c_str(), F_OK) != 0 && errno == ENOENT) {
        state = State{field_.first, {}};
        return true;
    }
    std::ifstream in(statePath_);
    if (!in) {
        error = "cannot read the serial state file " + statePath_ + ": " + std::strerror(errno);
        return false;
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
    if (damaged || !sawNext) {
        error = "the serial state file " + statePath_ + " is damaged";
        return false;
    }
    state = std::move(read);
    return true;
}

bool SerialAllocator::Save(const State& state, std::string& error) {
    if (statePath_.empty()) {
        memory_ = state;
        return true;
    }
    std::string text = "next " + std::to_string(state.next) + "\nfree";
    for (std::uint64_t n : state.free)
        text += " " + std::to_string(n);
    text += "\n";
    if (const auto failed = WriteFileSafely(statePath_, text)) {
        error = "cannot write the serial state file " + statePath_ + ": " + *failed;
        return false;
    }
    return true;
}

bool SerialAllocator::LoadLocked(const FileLock& lock, State& state, std::string& error) {
    if (!lock.Error().empty()) {
        error = "cannot lock the serial state file " + statePath_ + ": " + lock.Error();
        return false;
    }
    return Load(state, error);
}

bool SerialAllocator::Open(std::string& error) {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (!LoadLocked(lock, state, error))
        return false;
    const std::uint64_t next = state.free.empty() ? state.next : *state.free.begin();
    std::string why;
    if (EncodeSerial(field_, next, why).empty()) {
        error = why;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> SerialAllocator::Take(std::string& error) {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (!LoadLocked(lock, state, error))
        return std::nullopt;
    std::uint64_t number = 0;
    if (!state.free.empty()) {
        number = *state.free.begin();
        state.free.erase(state.free.begin());
    } else {
        number = state.next;
        if (number > field_.Largest() || state.next > UINT64_MAX - field_.step) {
            error = "no serial number left: " + std::to_string(number) + " does not fit the field";
            return std::nullopt;
        }
        state.next += field_.step;
    }
    if (!Save(state, error))
        return std::nullopt;
    return number;
}

bool SerialAllocator::GiveBack(std::uint64_t number, std::string& error) {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    if (!LoadLocked(lock, state, error))
        return false;
    if (number >= state.next)
        return true;  // the file was reset meanwhile: nothing to give back to
    state.free.insert(number);
    return Save(state, error);
}

std::uint64_t SerialAllocator::Peek() {
    std::lock_guard guard(mutex_);
    FileLock lock(statePath_);
    State state;
    std::string error;
    if (!Load(state, error))
        return field_.first;
    return state.free.empty() ? state.next : *state.free.begin();
}

}  // namespace kvqor::production
