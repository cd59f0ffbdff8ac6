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

#include "link/Result.h"
#include "production/SerialField.h"
#include "production/SerialNumbers.h"

namespace kvqor::production {

class SerialAllocator : public SerialNumbers {
public:
    // Without `statePath` the numbers live as long as the object.
    explicit SerialAllocator(SerialField field, std::string statePath = {});

    // Reads the state file (FIRST counts only while it does not exist) and checks that the next
    // number fits the field.
    Result<void> Open();

    // The number for a starting pass, or why none: none is left, or the state file cannot be
    // written.
    Result<std::uint64_t> Take() override;
    // The number of a failed or stopped pass, free for the next chip.
    Result<void> GiveBack(std::uint64_t number) override;

    // The number the next pass would get.
    std::uint64_t Peek() override;
    const SerialField& Field() const override { return field_; }
    const std::string& StatePath() const { return statePath_; }

private:
    struct State {
        std::uint64_t next = 0;
        std::set<std::uint64_t> free;
    };
    class FileLock;

    // Under the lock: the state as the file holds it now (other processes may have moved it).
    Result<void> Load(State& state);
    // Load, once `lock` is held; the lock's failure when it could not be taken.
    Result<void> LoadLocked(const FileLock& lock, State& state);
    Result<void> Save(const State& state);

    SerialField field_;
    std::string statePath_;
    std::mutex mutex_;
    State memory_;  // the state without a file
};

}  // namespace kvqor::production
