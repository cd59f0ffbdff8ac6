// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/ImageFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "device/IntelHex.h"
#include "device/SRecord.h"

namespace kvqor {

namespace {

// FormatOfName lower-cases the extension before an exact match, so every entry here must be lower
// case.
constexpr std::array<std::pair<std::string_view, ImageFormat>, 10> kExtensions{{
    {"hex", ImageFormat::IntelHex},
    {"ihx", ImageFormat::IntelHex},
    {"rom", ImageFormat::IntelHex},
    {"s19", ImageFormat::SRecord},
    {"s28", ImageFormat::SRecord},
    {"s37", ImageFormat::SRecord},
    {"srec", ImageFormat::SRecord},
    {"mot", ImageFormat::SRecord},
    {"elf", ImageFormat::Elf},
    {"bin", ImageFormat::Binary},
}};

// Split in two literals because "\x7FELF" would read the hex escape on through 'E' and 'F'.
constexpr std::string_view kElfMagic =
    "\x7F"
    "ELF";

}  // namespace

std::string_view FormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::IntelHex:
            return "Intel HEX";
        case ImageFormat::SRecord:
            return "S-record";
        case ImageFormat::Elf:
            return "ELF";
        case ImageFormat::Binary:
            return "binary";
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return {};
}

std::optional<ImageFormat> FormatOfName(std::string_view name) {
    // Separators are searched too, so a dot in a folder name is not taken: "fw.v2/image" finds '/'
    // last and gets no format.
    const auto dot = name.find_last_of("./\\");
    if (dot == std::string_view::npos || name[dot] != '.')
        return std::nullopt;
    // A lower-case copy, so "CODE.HEX" matches "hex".
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, format] : kExtensions) {
        if (ext == extension)
            return format;
    }
    return std::nullopt;
}

ImageFormat SaveFormatFor(std::string_view name) {
    const auto format = FormatOfName(name);
    // ELF and unknown extensions both fall back to Intel HEX.
    return format && *format != ImageFormat::Elf ? *format : ImageFormat::IntelHex;
}

Detected DetectFormat(std::string_view head, bool whole) {
    // The first byte 7Fh commits to ELF: "\x7FEL" is Undecided while more may come, Elf when
    // whole, and a mismatch such as "\x7FEX" is Unknown.
    if (!head.empty() && head.front() == kElfMagic.front()) {
        const std::string_view seen = head.substr(0, kElfMagic.size());
        if (seen != kElfMagic.substr(0, seen.size()))
            return Detected::Unknown;
        // A file cut inside the magic is still an ELF file for the reader to refuse as truncated.
        return seen.size() == kElfMagic.size() || whole ? Detected::Elf : Detected::Undecided;
    }
    // Leading line ends are skipped; text of nothing else waits for more or, when whole, counts as
    // Intel HEX.
    const auto first = head.find_first_not_of("\r\n");
    if (first == std::string_view::npos)
        return whole ? Detected::IntelHex : Detected::Undecided;
    const char c = head[first];
    // The end-of-text mark ends an Intel HEX file before anything else was read.
    if (c == ':' || c == '\x1A')
        return Detected::IntelHex;
    // A lone 'S' at the end of what was seen cannot be judged until its next character arrives.
    if (c == 'S' || c == 's') {
        if (first + 1 == head.size())
            return whole ? Detected::SRecord : Detected::Undecided;
        return std::isdigit(static_cast<unsigned char>(head[first + 1])) ? Detected::SRecord
                                                                         : Detected::Unknown;
    }
    return Detected::Unknown;
}

void ReadBinary(std::string_view file, HexImage& image) {
    // Bytes beyond the file keep what the image held; longer input is cut at the image size.
    std::copy_n(file.begin(), std::min(file.size(), image.size()), image.begin());
}

std::string ImageText(ImageFormat format, const HexImage& image, std::uint16_t end) {
    switch (format) {
        case ImageFormat::SRecord:
            return SRecordText(image, end);
        case ImageFormat::Binary: {
            // The same 16-byte rows the Intel HEX writer covers, taken raw from the image start.
            const std::size_t size = 16 * RowsFor(end);
            return {reinterpret_cast<const char*>(image.data()), size};
        }
        case ImageFormat::IntelHex:
        case ImageFormat::Elf:
            break;
    }
    return IntelHexText(image, end);
}

}  // namespace kvqor
