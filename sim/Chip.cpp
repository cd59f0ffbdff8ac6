// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Chip.h"

#include <algorithm>

#include "device/Catalogue.h"
#include "device/FuseLayout.h"
#include "link/Hex.h"

namespace kvqor::sim {

namespace {

// Size is the part's last address plus one, so a DeviceEnd of "07FF" gives 2048 bytes.
std::size_t PartSize(const StructureDevice& d) {
    return std::size_t{HexStr4ToWord(d.DeviceEnd)} + 1;
}
int PartLockBits(const StructureDevice& d) {
    return HexStr4ToWord(d.DeviceLockBits);
}

// A 0 bit means programmed, so programming bit 5 turns FFh into DFh; an unprogrammed bit leaves
// the byte as it was.
std::uint8_t ClearBitIf(std::uint8_t byte, int bit, bool programmed) {
    return programmed ? static_cast<std::uint8_t>(byte & ~(1u << bit)) : byte;
}

}  // namespace

Chip::Chip(std::string_view code, std::size_t size, int lockBits)
    : code_(code), memory_(size, 0xFF), lockBits_(lockBits) {}

bool Chip::HasFuses() const {
    return FindFuseLayout(code_) != nullptr;
}

// Bytes that would fall past the end of code memory are dropped without a word.
void Chip::Fill(std::span<const std::uint8_t> data, std::size_t address) {
    for (std::size_t i = 0; i < data.size() && address + i < memory_.size(); ++i)
        memory_[address + i] = data[i];
}

void Chip::Fill(std::uint8_t value) {
    std::fill(memory_.begin(), memory_.end(), value);
}

// An address past the end reads 00h, just as every address does once reading is locked.
std::uint8_t Chip::Read(std::size_t address) const {
    if (address >= memory_.size() || ReadLocked())
        return 0x00;
    return memory_[address];
}

// Fuse bits are left as they are; only the cells and the lock level go back.
void Chip::Erase() {
    Fill(0xFF);
    lockLevel_ = 0;
}

// Reads through Read, so a read-locked chip or an `end` past the memory reads 00h and is never
// blank; `end` itself is checked too.
bool Chip::IsBlank(std::size_t end) const {
    for (std::size_t a = 0; a <= end; ++a) {
        if (Read(a) != 0xFF)
            return false;
    }
    return true;
}

bool Chip::Program(std::size_t address, std::uint8_t value) {
    if (address >= memory_.size())
        return false;
    // AND models flash, where a 1 can become 0 but never back: a cell at 0Fh programmed with F0h
    // becomes 00h, and the result is false.
    memory_[address] = static_cast<std::uint8_t>(memory_[address] & value);
    return memory_[address] == value;
}

void Chip::Lock(int level) {
    // The level is clamped to the part's lock bits, and max keeps a higher level already set, so a
    // lock never goes down.
    lockLevel_ = std::max(lockLevel_, std::clamp(level, 0, lockBits_));
}

std::uint8_t Chip::FuseByte() const {
    if (code_ == "04")
        return ClearBitIf(0xFF, 0, spienProgrammed_);
    std::uint8_t b = 0xFF;
    b = ClearBitIf(b, 0, fuse1Programmed_);
    b = ClearBitIf(b, 5, spienProgrammed_);
    // Lock bits 1 and 2 are mirrored into bits 7 and 6 of the fuse byte.
    b = ClearBitIf(b, 7, lockLevel_ >= 1);
    b = ClearBitIf(b, 6, lockLevel_ >= 2);
    return b;
}

std::uint8_t Chip::LockByte() const {
    std::uint8_t b = 0xFF;
    b = ClearBitIf(b, 2, lockLevel_ >= 1);
    b = ClearBitIf(b, 1, lockLevel_ >= 2);
    b = ClearBitIf(b, 0, lockLevel_ >= 3);
    return b;
}

void Chip::WriteFuses(std::uint8_t value) {
    if (code_ == "04") {
        spienProgrammed_ = (value & 0x01) == 0;
    } else if (HasFuses()) {
        fuse1Programmed_ = (value & 0x01) == 0;
        spienProgrammed_ = (value & 0x20) == 0;
    }
}

void Socket::TakeAnyPart() {
    mode_ = Mode::AnyPart;
    partName_.clear();
    chips_.clear();
}

bool Socket::InsertPart(std::string_view name) {
    const auto index = FindDevice(name);
    if (!index)
        return false;
    const StructureDevice& d = DeviceTable[*index];
    mode_ = Mode::OnePart;
    partName_ = std::string(name);
    // Any chip held before is dropped; the part starts erased.
    chips_.clear();
    chips_.emplace_back(d.DeviceCode, PartSize(d), PartLockBits(d));
    return true;
}

void Socket::Remove() {
    mode_ = Mode::Empty;
    partName_.clear();
    chips_.clear();
}

Chip* Socket::ChipFor(std::string_view code) {
    for (Chip& c : chips_) {
        if (c.Code() == code)
            return &c;
    }
    // Outside AnyPart only an existing chip answers.
    if (mode_ != Mode::AnyPart)
        return nullptr;
    std::size_t size = 0;
    int lockBits = 0;
    for (const StructureDevice& d : DeviceTable) {
        if (d.DeviceCode != code)
            continue;
        size = std::max(size, PartSize(d));
        lockBits = std::max(lockBits, PartLockBits(d));
    }
    // No catalogue part has this code.
    if (size == 0)
        return nullptr;
    return &chips_.emplace_back(code, size, lockBits);
}

}  // namespace kvqor::sim
