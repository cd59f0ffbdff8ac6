// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands out serial numbers to passes. A number is taken when a pass starts and given back when the
// pass fails or is stopped; the smallest free number goes first. With a state file the numbers
// survive restarts and are shared by every process that names the same file: each change is
// written (temporary file, fsync, rename) before the number is handed out, so a crash can at worst
// skip the numbers of passes in flight, never hand out one a passing chip already carries.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "production/SerialField.h"

namespace kvqor::production {

class SerialAllocator {
public:
    // Without `statePath` the numbers live as long as the object.
    explicit SerialAllocator(SerialField field, std::string statePath = {});

    // Reads the state file (FIRST counts only while it does not exist) and checks that the next
    // number fits the field. False with the reason in `error`.
    bool Open(std::string& error);

    // The number for a starting pass; empty with the reason when none is left or the state file
    // cannot be written.
    std::optional<std::uint64_t> Take(std::string& error);
    // The number of a failed or stopped pass, free for the next chip.
    bool GiveBack(std::uint64_t number, std::string& error);

    // The number the next pass would get.
    std::uint64_t Peek();
    const SerialField& Field() const { return field_; }
    const std::string& StatePath() const { return statePath_; }

private:
    struct State {
        std::uint64_t next = 0;
        std::set<std::uint64_t> free;
    };
    class FileLock;

    // Under the lock: the state as the file holds it now (other processes may have moved it).
    bool Load(State& state, std::string& error);
    // Load, once `lock` is held; false with the reason when it could not be taken.
    bool LoadLocked(const FileLock& lock, State& state, std::string& error);
    bool Save(const State& state, std::string& error);

    SerialField field_;
    std::string statePath_;
    std::mutex mutex_;
    State memory_;  // the state without a file
};

}  // namespace kvqor::production
