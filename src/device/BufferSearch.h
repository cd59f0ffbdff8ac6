// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding bytes in the code buffer: a byte string typed in hex ("02 00 3F") or as ASCII text,
// searched forwards or backwards from an address, within the range the viewer lists.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device/CodeBuffer.h"
#include "link/Result.h"

namespace kvqor {

enum class SearchDirection { Next, Previous };

// "02 00 3F", "02003f", "02,00,3F": pairs of hex digits, blanks and commas between bytes only.
Result<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

// An address typed as hex ("7F0", "7F0h", "0x7F0"), at most FFFFh.
Result<std::uint16_t> ParseHexAddress(std::string_view text);

// The first address of `needle` within 0000h..`last` (the whole needle inside), searching from
// `from` on (Next) or from `from` down (Previous); empty when it is not there. An empty needle is
// never found.
std::optional<std::uint16_t> FindBytes(const HexImage& image, std::uint16_t last,
                                       std::span<const std::uint8_t> needle, std::uint32_t from,
                                       SearchDirection direction);

}  // namespace kvqor
