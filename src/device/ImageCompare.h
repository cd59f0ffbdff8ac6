// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The differences between the code buffer and a chip's content read into a second image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/CodeBuffer.h"

namespace kvqor {

// At most this many differences are listed; all are counted.
inline constexpr std::size_t kListedDifferences = 1000;

struct ByteDifference {
    std::uint16_t address;
    std::uint8_t buffer;
    std::uint8_t chip;
    bool operator==(const ByteDifference&) const = default;
};

struct ImageDifferences {
    std::vector<ByteDifference> listed;  // in address order, the first `limit` of them
    std::size_t total = 0;               // every differing address
};

// Compares 0000h..`last` of the buffer with the chip's image.
ImageDifferences CompareImages(const HexImage& buffer, const HexImage& chip, std::uint16_t last,
                               std::size_t limit = kListedDifferences);

}  // namespace kvqor
