// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware file formats the code buffer is loaded from and saved to, how a file's format is
// told, and the raw binary format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/CodeBuffer.h"

namespace kvqor {

enum class ImageFormat { IntelHex, SRecord, Elf, Binary };

// "Intel HEX", "S-record", "ELF", "binary": how messages name a format.
std::string_view FormatName(ImageFormat format);

// The format a file name stands for by its extension, in any case: .hex .ihx .rom Intel HEX;
// .s19 .s28 .s37 .srec .mot S-record; .elf ELF; .bin binary. Empty for any other name.
std::optional<ImageFormat> FormatOfName(std::string_view name);

// The format File > Save and 'read FILE' write under `name`: its extension's, with Intel HEX for
// any other name (ELF is not written).
ImageFormat SaveFormatFor(std::string_view name);

// What the beginning of a file says it is.
enum class Detected {
    Undecided,  // too little of the file seen yet (only line ends, or part of a mark)
    IntelHex,   // a first line starting with ':' (or nothing but line ends to the end)
    SRecord,    // a first line starting with 'S' or 's' and a digit
    Elf,        // the ELF magic
    Unknown,
};

// Looks at the first bytes of a file. With `whole` the text is all there is, so nothing stays
// Undecided: a file of nothing but line ends (or empty) is Intel HEX without records, which
// loads as it always has.
Detected DetectFormat(std::string_view head, bool whole);

// The text that names what a file of no known format should have been.
inline constexpr std::string_view kExpectedFormats =
    "expected Intel HEX (lines starting with ':'), S-records (lines starting with 'S'), an ELF "
    "file, or a raw binary named *.bin";

// The largest raw binary: the whole 64 KiB buffer.
inline constexpr std::size_t kMaxBinarySize = 0x10000;

// No firmware file of a 64 KiB image comes near this: Intel HEX written as one-byte records with
// CR LF (15 characters a byte) takes 983,040 bytes, and an ELF file carries debugging information
// beside the code, a few MiB for the largest programs. A larger file (a wrong name, a device such
// as /dev/zero) is refused before it is read to its end.
inline constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;

// A raw binary is the image from 0000h; the caller has checked its size.
void ReadBinary(std::string_view file, HexImage& image);

// The file File > Save writes in `format`: every format covers the same rows from 0000h as the
// Intel HEX writer (a binary holds their bytes and nothing else), so a saved image loads back
// with the same buffer end and checksum whatever the format. ELF is written as Intel HEX.
std::string ImageText(ImageFormat format, const HexImage& image, std::uint16_t end);

}  // namespace kvqor
