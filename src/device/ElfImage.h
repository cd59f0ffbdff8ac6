// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading the flash image out of an ELF executable, as avr-gcc and other GCC-based toolchains
// link it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/CodeBuffer.h"
#include "link/Result.h"

namespace kvqor {

// What a loaded ELF file held.
struct ElfContent {
    // The end of the highest segment loaded; empty when the file loads nothing.
    std::optional<std::uint16_t> lastDataEnd;
    // One line naming what the file holds for memories other than flash, which is left out,
    // e.g. "EEPROM data in the file is not programmed"; empty when nothing was left out.
    std::string leftOut;
};

// Reads a 32-bit little-endian ELF file held in `file`. Every loadable segment that carries
// file data is stored at its physical (load) address, so initialised data that the start-up
// code copies to RAM lands in flash right after the code, where the linker put it. In AVR files
// the addresses from 800000h up stand for RAM, EEPROM, fuses, lock bits and the signature: those
// segments are left out and named in `leftOut`. Any other data above FFFFh refuses the file,
// also an AVR segment beyond those memories (from 850000h up).
// A refused file's error says what is wrong and where; what was stored into the image before
// should then be thrown away.
Result<ElfContent> ReadElf(std::string_view file, HexImage& image);

}  // namespace kvqor
