// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The code buffer: the image of a part's code memory that loading, saving, the viewer and every
// device operation work on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvqor {

// 64 KiB indexed by a 16-bit address, all 00h when made. The bytes live on the heap, so the
// buffers, workspaces and jobs that carry an image are ordinary values: cheap to move and small
// on a thread's stack. A moved-from image is empty until it is assigned again.
class HexImage {
public:
    static constexpr std::size_t kSize = 0x10000;

    HexImage() : bytes_(kSize, 0x00) {}

    std::uint8_t& operator[](std::size_t address) { return bytes_[address]; }
    const std::uint8_t& operator[](std::size_t address) const { return bytes_[address]; }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    auto begin() { return bytes_.begin(); }
    auto end() { return bytes_.end(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }

    void fill(std::uint8_t value) { std::fill(bytes_.begin(), bytes_.end(), value); }
    bool operator==(const HexImage&) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

// BufferEndAddr before anything was loaded or read.
inline constexpr std::uint16_t kStartBufferEndAddr = 0x01FF;

// 16-bit sum (modulo 10000h) of the bytes 0000h to `end` inclusive; end FFFFh covers all.
std::uint16_t BufferSum(const HexImage& image, std::uint16_t end);

// How many 16-byte rows the writer and the viewer cover for `end`: the row at 0000h always, then
// every further multiple of 10h below end (so 64 rows for 03FFh, 4096 for FFFFh).
constexpr std::size_t RowsFor(std::uint16_t end) {
    return end <= 16 ? 1 : (std::size_t{end} + 15) / 16;
}

// A word as the main window shows addresses, ends and sums: four upper-case digits and "H".
std::string HexWordToStr4H(std::uint16_t value);

struct CodeBuffer {
    HexImage HexBuffer;                                 // all 00h until the first load or read
    std::uint16_t BufferEndAddr = kStartBufferEndAddr;  // end of the last data record loaded
    bool FileLoaded = false;                            // set by every load that opened its file
    // The highest address the last load stored a byte at, or the device end after a read. Not
    // BufferEndAddr: a file's records may come in any order, and the last may lie below others.
    std::optional<std::uint16_t> HighestLoadedAddr;

    // The last address the buffer's content reaches, as far as fitting a part goes: the higher of
    // BufferEndAddr and HighestLoadedAddr.
    std::uint16_t DataEnd() const { return std::max(BufferEndAddr, HighestLoadedAddr.value_or(0)); }

    // The value ShowBufferSum shows.
    std::uint16_t Sum(std::uint16_t end) const { return BufferSum(HexBuffer, end); }
};

}  // namespace kvqor
