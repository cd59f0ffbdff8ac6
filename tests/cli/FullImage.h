// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hex file that fills a whole AT89C55, for the tests that move a full chip over a real line.

#include <filesystem>
#include <fstream>
#include <string>

#include "device/IntelHex.h"

namespace kvqor::cli::test {

// 20 KiB of varied bytes, 0xFF included, written as at89c55.hex in `folder`; returns its path.
inline std::string FullAt89c55Image(const std::filesystem::path& folder) {
    HexImage image{};
    for (std::size_t a = 0; a < image.size(); ++a)
        image[a] = static_cast<std::uint8_t>((a * 131) ^ (a >> 8));
    const std::string path = (folder / "at89c55.hex").string();
    std::ofstream(path, std::ios::binary) << IntelHexText(image, 0x4FFF);
    return path;
}

}  // namespace kvqor::cli::test
