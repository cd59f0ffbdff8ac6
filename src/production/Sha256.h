// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 of a file's bytes, so a pass record names the image by its content rather than its path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Result.h"

namespace kvqor::production {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

std::string Sha256Hex(std::string_view bytes);

// The digest of the file at `path`, or why it cannot be read.
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace kvqor::production
