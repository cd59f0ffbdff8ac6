// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/ImageCompare.h"

namespace kvqor {

// Walks every address from 0000h to `last`, counting each byte where the buffer and the chip
// differ and keeping address and both bytes for only the first `limit`; the 32-bit counter stops
// even at `last` = FFFFh.
ImageDifferences CompareImages(const HexImage& buffer, const HexImage& chip, std::uint16_t last,
                               std::size_t limit) {
    ImageDifferences out;
    for (std::uint32_t at = 0; at <= last; ++at) {
        if (buffer[at] == chip[at])
            continue;
        ++out.total;
        if (out.listed.size() < limit)
            out.listed.push_back({static_cast<std::uint16_t>(at), buffer[at], chip[at]});
    }
    return out;
}

}  // namespace kvqor
