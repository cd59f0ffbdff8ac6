// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data block of Program, Verify and Read: 64 bytes as 128 hex characters, high nibble first,
// then the block checksum as two hex characters; one control byte asks for it or answers it.

#include <cstdint>

namespace kvqor {

inline constexpr std::uint32_t kBlockSize = 64;
// Characters on the line per block, both ways together.
inline constexpr std::uint32_t kCharsPerBlock = 2 * kBlockSize + 2 + 1;

}  // namespace kvqor
