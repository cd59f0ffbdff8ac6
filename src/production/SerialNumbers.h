// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a production line's serial numbers come from: the station's own state file
// (SerialAllocator) or a pool on the line's server shared by every station (SerialPool). Each
// number taken ends one way or the other: given back when it is on no chip, spent when it is or
// may be.

#include <cstdint>

#include "link/Result.h"
#include "production/SerialField.h"

namespace kvqor::production {

class SerialNumbers {
public:
    virtual ~SerialNumbers() = default;

    // The number for a starting pass, or why there is none.
    virtual Result<std::uint64_t> Take() = 0;
    // A taken number that is on no chip: free for the next one.
    virtual Result<void> GiveBack(std::uint64_t number) = 0;
    // A taken number that is, or may be, on a chip: never handed out again.
    virtual void Spend(std::uint64_t number) { (void)number; }
    // The number the next pass would get.
    virtual std::uint64_t Peek() = 0;
    virtual const SerialField& Field() const = 0;
};

}  // namespace kvqor::production
