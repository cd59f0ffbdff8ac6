// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/ElfImage.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "link/Hex.h"

namespace kvqor {

namespace {

// avr-gcc's linker places the memories that are not flash at these offsets, each in a window of
// 64 KiB; nothing lies above the signature's.
constexpr std::uint64_t kAvrOtherMemories = 0x800000;
constexpr std::uint64_t kAvrMemoryWindow = 0x10000;
struct AvrMemory {
    std::uint64_t start;
    std::string_view name;
};
constexpr std::array<AvrMemory, 5> kAvrMemories{{
    {0x800000, "RAM"},
    {0x810000, "EEPROM"},
    {0x820000, "fuse"},
    {0x830000, "lock bit"},
    {0x840000, "signature"},
}};

// The memory a segment from `first` to `last` belongs to; empty when it lies in none of them.
std::string_view AvrMemoryName(std::uint64_t first, std::uint64_t last) {
    for (const AvrMemory& m : kAvrMemories) {
        if (first >= m.start && last < m.start + kAvrMemoryWindow)
            return m.name;
    }
    return {};
}

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

std::string Hex32(std::uint64_t value) {
    return HexWordToStr4(static_cast<std::uint16_t>(value >> 16)) +
           HexWordToStr4(static_cast<std::uint16_t>(value & 0xFFFFu)) + "h";
}

// "EEPROM data", "EEPROM and fuse data", "RAM, EEPROM and fuse data".
std::string LeftOutLine(const std::vector<std::string_view>& names) {
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            line += i + 1 == names.size() ? " and " : ", ";
        line += names[i];
    }
    return line + " data in the file is not programmed";
}

Error Fail(std::string why) {
    return Error{std::move(why), {}};
}

// The identification and the header's size, checked before libelf so each fault gets its own
// words.
Result<void> CheckElfIdent(std::string_view file) {
    if (file.size() < SELFMAG || file.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG))
        return Fail("not an ELF file");
    if (file.size() < EI_NIDENT)
        return Fail("truncated: the file ends inside the ELF header");
    const auto elfClass = static_cast<unsigned char>(file[EI_CLASS]);
    if (elfClass == ELFCLASS64)
        return Fail("a 64-bit ELF file; the toolchains for these chips write 32-bit files");
    if (elfClass != ELFCLASS32)
        return Fail("an ELF file of unknown class " + std::to_string(elfClass));
    const auto byteOrder = static_cast<unsigned char>(file[EI_DATA]);
    if (byteOrder == ELFDATA2MSB)
        return Fail("a big-endian ELF file; the toolchains for these chips write little-endian files");
    if (byteOrder != ELFDATA2LSB)
        return Fail("an ELF file of unknown byte order " + std::to_string(byteOrder));
    if (file.size() < sizeof(Elf32_Ehdr))
        return Fail("truncated: the file ends inside the ELF header");
    return {};
}

// The number of program headers, once the tables are checked against the file's size (before
// libelf is asked about them). With more than 65534 entries the real count lies in the first
// section header, which must be there.
Result<std::size_t> CountSegments(std::string_view file, Elf* elf, const GElf_Ehdr& header) {
    auto tableFits = [&file](std::uint64_t offset, std::uint64_t entries, std::uint64_t entrySize) {
        return offset <= file.size() && entries * entrySize <= file.size() - offset;
    };
    if (header.e_phnum > 0 &&
        !tableFits(header.e_phoff, header.e_phnum == PN_XNUM ? 1 : header.e_phnum, header.e_phentsize))
        return Fail("truncated: the file ends inside the program headers");
    // The section headers come last: a file cut anywhere loses them at least.
    if (header.e_shoff != 0 &&
        !tableFits(header.e_shoff, std::max<std::uint64_t>(header.e_shnum, 1), header.e_shentsize))
        return Fail("truncated: the file ends inside the section headers");
    std::size_t segments = 0;
    if (elf_getphdrnum(elf, &segments) != 0)
        return Fail(std::string("unreadable program headers: ") + elf_errmsg(-1));
    if (!tableFits(header.e_phoff, segments, header.e_phentsize))
        return Fail("truncated: the file ends inside the program headers");
    return segments;
}

// An AVR segment past the flash: the name of the memory it is for, which is not programmed.
// Data at an address no memory has is not left out quietly under another's name.
Result<std::string_view> OtherAvrMemory(std::size_t index, const GElf_Phdr& segment) {
    const std::uint64_t start = segment.p_paddr;
    const std::string_view name = AvrMemoryName(start, start + segment.p_filesz - 1);
    if (name.empty()) {
        return Fail("segment " + std::to_string(index) + " at " + Hex32(start) + " (" +
                    std::to_string(segment.p_filesz) +
                    " bytes) lies in no memory of an AVR part (flash ends at FFFFh; RAM, EEPROM, fuse, "
                    "lock bit and signature data lie from 00800000h to 0084FFFFh)");
    }
    return name;
}

// Copies every loadable segment into `image`.
Result<ElfContent> LoadSegments(std::string_view file, Elf* elf, bool avr, std::size_t segments,
                                HexImage& image) {
    std::vector<std::string_view> leftOut;
    std::uint32_t highest = 0;
    bool loaded = false;
    for (std::size_t i = 0; i < segments; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf, static_cast<int>(i), &segment) == nullptr)
            return Fail("unreadable program header " + std::to_string(i) + ": " + elf_errmsg(-1));
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        if (segment.p_offset > file.size() || segment.p_filesz > file.size() - segment.p_offset)
            return Fail("truncated: segment " + std::to_string(i) + " at " + Hex32(segment.p_paddr) +
                        " reaches past the end of the file");
        const std::uint64_t start = segment.p_paddr;
        if (avr && start >= kAvrOtherMemories) {
            const Result<std::string_view> name = OtherAvrMemory(i, segment);
            if (!name)
                return name.Failure();
            if (std::find(leftOut.begin(), leftOut.end(), *name) == leftOut.end())
                leftOut.push_back(*name);
            continue;
        }
        const std::uint64_t last = start + segment.p_filesz - 1;
        if (last > 0xFFFF)
            return Fail("Data Over FFFFH: segment " + std::to_string(i) + " at " + Hex32(start) + " to " +
                        Hex32(last));
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(segment.p_offset), segment.p_filesz,
                    image.begin() + static_cast<std::ptrdiff_t>(start));
        highest = std::max(highest, static_cast<std::uint32_t>(last));
        loaded = true;
    }
    ElfContent result;
    if (loaded)
        result.lastDataEnd = static_cast<std::uint16_t>(highest);
    if (!leftOut.empty())
        result.leftOut = LeftOutLine(leftOut);
    return result;
}

}  // namespace

Result<ElfContent> ReadElf(std::string_view file, HexImage& image) {
    if (const Result<void> ident = CheckElfIdent(file); !ident)
        return ident.Failure();
    elf_version(EV_CURRENT);
    // libelf may convert the memory it is given in place: it gets a copy of its own.
    std::string copy(file);
    std::unique_ptr<Elf, ElfCloser> elf(elf_memory(copy.data(), copy.size()));
    GElf_Ehdr header;
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr)
        return Fail(std::string("unreadable ELF header: ") + elf_errmsg(-1));
    if (header.e_type != ET_EXEC)
        return Fail("not a linked program (an object file or a library); link it first");
    const Result<std::size_t> segments = CountSegments(file, elf.get(), header);
    if (!segments)
        return segments.Failure();
    return LoadSegments(file, elf.get(), header.e_machine == EM_AVR, *segments, image);
}

}  // namespace kvqor
