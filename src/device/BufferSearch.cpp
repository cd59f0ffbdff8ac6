// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/BufferSearch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace kvqor {

namespace {

// The cast matters because isxdigit is undefined for a negative char.
bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Blanks, commas and tabs are skipped anywhere, including at either end. Each byte needs two
// adjacent digits, so "2 00" fails at character 1 and "020" fails at character 3, positions
// counted from 1.
Result<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == '\t') {
            ++i;
            continue;
        }
        if (!IsHexDigit(c) || i + 1 >= text.size() || !IsHexDigit(text[i + 1])) {
            return Error{"not a byte in hex at character " + std::to_string(i + 1) +
                             ": write each byte as two hex digits, as in 02 00 3F",
                         {}};
        }
        std::uint8_t b = 0;
        // This cannot fail or overflow: both characters were checked as hex digits, and two of
        // them reach at most 0xFF.
        std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
        bytes.push_back(b);
        i += 2;
    }
    if (bytes.empty())
        return Error{"no bytes to find", {}};
    return bytes;
}

// Only spaces are trimmed. "0x" is stripped only when digits follow, and a trailing h otherwise.
// Parsing into 32 bits lets "10000" reach the above-FFFFh message, while a longer value overflows
// and gets the general one.
Result<std::uint16_t> ParseHexAddress(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    else if (!text.empty() && (text.back() == 'h' || text.back() == 'H'))
        text.remove_suffix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return Error{"not an address in hex (as 7F0 or 7F0h)", {}};
    if (value > 0xFFFF)
        return Error{"the address lies above FFFFh", {}};
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> FindBytes(const HexImage& image, std::uint16_t last,
                                       std::span<const std::uint8_t> needle, std::uint32_t from,
                                       SearchDirection direction) {
    // Working in 32 bits lets a last of FFFFh give a size of 0x10000 instead of wrapping to 0.
    const std::uint32_t size = std::uint32_t{last} + 1;
    if (needle.empty() || needle.size() > size)
        return std::nullopt;
    // The highest address a whole needle fits at.
    const std::uint32_t top = size - static_cast<std::uint32_t>(needle.size());
    auto matches = [&](std::uint32_t at) {
        return std::equal(needle.begin(), needle.end(), image.begin() + at);
    };
    if (direction == SearchDirection::Next) {
        // A from above top runs no comparison and finds nothing. A match at from itself counts in
        // both directions.
        for (std::uint32_t at = from; at <= top; ++at) {
            if (matches(at))
                return static_cast<std::uint16_t>(at);
        }
        return std::nullopt;
    }
    // Starting at min(from, top) keeps the whole needle inside the range: from 900h with top 7FDh
    // starts at 7FDh. The signed counter lets the loop end below 0.
    for (std::int64_t at = std::min<std::int64_t>(from, top); at >= 0; --at) {
        if (matches(static_cast<std::uint32_t>(at)))
            return static_cast<std::uint16_t>(at);
    }
    return std::nullopt;
}

}  // namespace kvqor
