// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands out serial numbers to passes. A number is taken when a pass starts. It is given back when
// it cannot be on a chip (the pass ended before any of its field's bytes were sent), and is spent
// otherwise: by a passing chip, or by one stopped or failed after the field went out. The smallest
// given-back number goes first. With a state file the numbers survive restarts and are shared by
// every process that reaches the same file, under any name (a symbolic link, a relative path):
// each change is written (temporary file, fsync, rename) before the number is handed out, so a
// crash can at worst skip the numbers of passes in flight, never hand out one a chip may carry.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "link/Result.h"
#include "production/SerialField.h"
#include "production/SerialNumbers.h"

namespace kvqor::production {

// How long a change waits for another process that holds the state file's lock, and what it says
// meanwhile. The pause between tries is a parameter so that tests need not sleep.
struct StateLockWait {
    std::chrono::milliseconds bound{10000};
    std::chrono::milliseconds interval{50};
    // Told once per change that has to wait: "waiting for ... (held by process N)".
    std::function<void(const std::string&)> waiting;
    std::function<void(std::chrono::milliseconds)> pause;  // sleeps when empty
};

// The largest state file read: far more than any real free list, and a bound for a file that
// keeps growing.
inline constexpr std::size_t kMaxStateFileBytes = 1 << 20;

class SerialAllocator : public SerialNumbers {
public:
    // Without `statePath` the numbers live as long as the object.
    explicit SerialAllocator(SerialField field, std::string statePath = {});

    // Reads the state file (FIRST counts only while it does not exist) and checks that it is a
    // regular file, consistent, and that the next number fits the field.
    Result<void> Open();

    // The number for a starting pass, or why none: none is left, or the state file cannot be read
    // or written, or its lock stayed held past the bound (code std::errc::timed_out).
    Result<std::uint64_t> Take() override;
    // A taken number that is on no chip: free for the next one.
    Result<void> GiveBack(std::uint64_t number) override;
    // A taken number that is, or may be, on a chip: never handed out again. Nothing to write, as
    // Take already moved the state past it; it exists so that every taken number ends one way or
    // the other.
    void Spend(std::uint64_t number) override { (void)number; }

    // The number the next pass would get.
    std::uint64_t Peek() override;
    const SerialField& Field() const override { return field_; }
    const std::string& StatePath() const { return statePath_; }
    void SetLockWait(StateLockWait wait) { lockWait_ = std::move(wait); }

private:
    struct State {
        std::uint64_t next = 0;
        std::set<std::uint64_t> free;
    };
    class FileLock;

    // Reads the state as the file holds it now (other processes may have moved it), under the
    // lock; `path` is the resolved file.
    Result<void> Load(const std::string& path, State& state);
    Result<void> Save(const std::string& path, const State& state);
    // Locks the state and loads it; `change` then works on it, and a true answer saves it.
    Result<void> Locked(const std::function<Result<bool>(State&)>& change);

    SerialField field_;
    std::string statePath_;
    StateLockWait lockWait_;
    std::mutex mutex_;
    State memory_;  // the state without a file
};

// The file a state path names, the same for every name that reaches it: absolute, with every
// symbolic link followed (a dangling one to the file it would create).
std::string ResolvedStatePath(const std::string& path);

}  // namespace kvqor::production
