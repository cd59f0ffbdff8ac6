// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small 32-bit little-endian ELF executable with the loadable segments a test gives, in the
// order given: for the layouts no toolchain at hand writes (segments out of address order, a
// segment at an address no memory has).

#include <cstdint>
#include <string>
#include <vector>

namespace kvqor::test {

struct ElfSegment {
    std::uint32_t paddr;
    std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint16_t kElfMachineAvr = 83;
inline constexpr std::uint16_t kElfMachine8051 = 165;

inline std::string ElfFile(const std::vector<ElfSegment>& segments, std::uint16_t machine = kElfMachineAvr) {
    constexpr std::uint32_t kHeaderSize = 52;
    constexpr std::uint32_t kSegmentHeaderSize = 32;
    std::string file;
    auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    };
    file +=
        "\x7F"
        "ELF";
    file += '\x01';  // 32-bit
    file += '\x01';  // little-endian
    file += '\x01';  // version
    file.append(9, '\0');
    put(2, 2);  // an executable
    put(machine, 2);
    put(1, 4);  // version
    put(0, 4);  // entry
    put(kHeaderSize, 4);
    put(0, 4);  // no section headers
    put(0, 4);  // flags
    put(kHeaderSize, 2);
    put(kSegmentHeaderSize, 2);
    put(static_cast<std::uint32_t>(segments.size()), 2);
    put(40, 2);
    put(0, 2);
    put(0, 2);
    std::uint32_t offset = kHeaderSize + kSegmentHeaderSize * static_cast<std::uint32_t>(segments.size());
    for (const ElfSegment& s : segments) {
        const auto size = static_cast<std::uint32_t>(s.bytes.size());
        put(1, 4);  // loadable
        put(offset, 4);
        put(s.paddr, 4);  // virtual address, as for flash
        put(s.paddr, 4);
        put(size, 4);
        put(size, 4);
        put(5, 4);  // read and execute
        put(1, 4);
        offset += size;
    }
    for (const ElfSegment& s : segments)
        file.append(s.bytes.begin(), s.bytes.end());
    return file;
}

}  // namespace kvqor::test
