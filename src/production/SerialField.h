// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where and how a serial number goes into the code image: ADDRESS,FIRST[,bytes=N,format=F,step=N].

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CodeBuffer.h"
#include "link/Result.h"

namespace kvqor::production {

enum class SerialFormat {
    Le,     // binary, least significant byte first
    Be,     // binary, most significant byte first
    Bcd,    // packed BCD, most significant digit first
    Ascii,  // decimal digits, zero-padded to the field's width
};

struct SerialField {
    std::uint32_t address = 0;
    std::uint64_t first = 0;
    unsigned bytes = 4;
    SerialFormat format = SerialFormat::Le;
    std::uint64_t step = 1;

    // The address one past the field.
    std::uint32_t End() const { return address + bytes; }
    // The largest number the field holds.
    std::uint64_t Largest() const;
};

// A field in use and the number the next chip gets.
struct SerialInUse {
    SerialField field;
    std::uint64_t next = 0;
};

// Each setting on its own, as the one-line form and the serial number dialog take it; a failure
// says what is wrong with that setting.
Result<std::uint32_t> ParseSerialAddress(std::string_view text);  // hex: "7F0h", "0x7F0", "7F0"
Result<std::uint64_t> ParseSerialFirst(std::string_view text);    // decimal
Result<unsigned> ParseSerialBytes(std::string_view text);         // 1 to 8
Result<SerialFormat> ParseSerialFormat(std::string_view text);    // le, be, bcd, ascii
Result<std::uint64_t> ParseSerialStep(std::string_view text);     // decimal, from 1
std::string_view SerialFormatName(SerialFormat format);           // "le"
// A field that ends past FFFFh fits no part.
Result<void> FieldWithinFFFF(const SerialField& field);

// Reads "7F0h,1000,bytes=2,format=bcd". ADDRESS is hexadecimal ("0x7F0" or "7F0h"), FIRST decimal.
Result<SerialField> ParseSerialField(std::string_view text);

// The field's bytes for `number`, or why it does not fit.
Result<std::vector<std::uint8_t>> EncodeSerial(const SerialField& field, std::uint64_t number);

// Whether the field lies within a part whose last address is `deviceEnd`.
Result<void> FieldFitsPart(const SerialField& field, std::uint32_t deviceEnd);

// Whether the field lies over blank bytes (FFh) of `image` only: a number written over bytes the
// image uses would replace code or data. The failure names the first such byte.
Result<void> FieldOverBlank(const SerialField& field, const HexImage& image);

// The field as the user wrote it, in its canonical form ("07F0h,1000,bytes=2,format=bcd,step=1").
std::string DescribeSerialField(const SerialField& field);

}  // namespace kvqor::production
