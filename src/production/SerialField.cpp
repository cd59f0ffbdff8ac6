// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/SerialField.h"

#include "device/BufferSearch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace kvqor::production {

namespace {

// Lowers each byte on its own; the cast to unsigned char keeps bytes above 7Fh from reaching
// std::tolower as negative values, which it does not accept.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Succeeds only when the whole text is one number. Empty text, trailing characters ("12x"), a sign
// or leading space, and a value beyond 64 bits all fail.
bool ParseUnsigned(std::string_view text, int base, std::uint64_t& value) {
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Always returns at least one part, and keeps empty ones. "7F0h,1000," gives "7F0h", "1000" and an
// empty third part, which ParseSerialField then rejects as an unknown setting.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return parts;
        text.remove_prefix(comma + 1);
    }
}

// Saturates at the largest uint64_t instead of wrapping. That way Largest() cannot come out small
// after an overflow.
std::uint64_t Power(std::uint64_t base, unsigned exponent) {
    std::uint64_t out = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        if (out > std::numeric_limits<std::uint64_t>::max() / base)
            return std::numeric_limits<std::uint64_t>::max();
        out *= base;
    }
    return out;
}

// Kept in the order of SerialFormat's enumerators. ParseSerialFormat turns an index into a format,
// and SerialFormatName turns a format back into an index, so reordering either list breaks both.
constexpr std::string_view kFormatNames[] = {"le", "be", "bcd", "ascii"};

}  // namespace

// Le and Be hold 8 bits per byte; bytes >= 8 is taken apart because shifting by 64 is undefined (2
// bytes: 65535). BCD holds two digits per byte (2 bytes: 9999), and ASCII holds one (2 bytes: 99).
std::uint64_t SerialField::Largest() const {
    switch (format) {
        case SerialFormat::Le:
        case SerialFormat::Be:
            return bytes >= 8 ? std::numeric_limits<std::uint64_t>::max()
                              : (std::uint64_t{1} << (8 * bytes)) - 1;
        case SerialFormat::Bcd:
            return Power(10, 2 * bytes) - 1;
        case SerialFormat::Ascii:
            return Power(10, bytes) - 1;
    }
    return 0;
}

Result<std::uint32_t> ParseSerialAddress(std::string_view text) {
    const auto address = ParseHexAddress(text);
    if (!address) {
        return Error{
            "serial number address \"" + std::string(text) + "\" is not a hex address 0000h to FFFFh", {}};
    }
    return std::uint32_t{*address};
}

Result<std::uint64_t> ParseSerialFirst(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, 10, value))
        return Error{"first serial number \"" + std::string(text) + "\" is not a decimal number", {}};
    return value;
}

// Eight bytes are as many as a uint64_t fills.
Result<unsigned> ParseSerialBytes(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, 10, value) || value < 1 || value > 8)
        return Error{"serial number bytes=" + std::string(text) + ": give 1 to 8", {}};
    return static_cast<unsigned>(value);
}

Result<SerialFormat> ParseSerialFormat(std::string_view text) {
    const std::string name = Lower(text);
    for (std::size_t f = 0; f < std::size(kFormatNames); ++f) {
        if (name == kFormatNames[f])
            return static_cast<SerialFormat>(f);
    }
    return Error{"serial number format=" + std::string(text) + ": give le, be, bcd or ascii", {}};
}

// A step of 0 is refused. SerialAllocator::Take adds the step to next, so with 0 the next number
// would never move.
Result<std::uint64_t> ParseSerialStep(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, 10, value) || value < 1)
        return Error{"serial number step=" + std::string(text) + ": give a decimal number from 1", {}};
    return value;
}

std::string_view SerialFormatName(SerialFormat format) {
    return kFormatNames[static_cast<int>(format)];
}

// End() is one past the last byte, so a field ending exactly at FFFFh passes. For example, FFFEh
// with 2 bytes gives End 10000h.
Result<void> FieldWithinFFFF(const SerialField& field) {
    if (field.End() > 0x10000)
        return Error{"the serial number field runs past FFFFh", {}};
    return {};
}

// ADDRESS and FIRST are positional; settings may follow in any order, and a repeated one overrides
// the earlier. The FFFFh check waits until all settings are read, because bytes= moves End().
Result<SerialField> ParseSerialField(std::string_view text) {
    const std::vector<std::string_view> parts = SplitCommas(text);
    if (parts.size() < 2) {
        return Error{"the serial number needs ADDRESS,FIRST (for example 7F0h,1000)", {}};
    }
    SerialField field;
    const auto address = ParseSerialAddress(parts[0]);
    if (!address)
        return address.Failure();
    field.address = *address;
    const auto first = ParseSerialFirst(parts[1]);
    if (!first)
        return first.Failure();
    field.first = *first;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // A part without '=' gets an empty value, so a bare "bytes" fails in ParseSerialBytes.
        const std::size_t eq = part.find('=');
        const std::string key = Lower(part.substr(0, eq));
        const std::string_view val = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        if (key == "bytes") {
            const auto bytes = ParseSerialBytes(val);
            if (!bytes)
                return bytes.Failure();
            field.bytes = *bytes;
        } else if (key == "format") {
            const auto format = ParseSerialFormat(val);
            if (!format)
                return format.Failure();
            field.format = *format;
        } else if (key == "step") {
            const auto step = ParseSerialStep(val);
            if (!step)
                return step.Failure();
            field.step = *step;
        } else {
            return Error{
                "unknown serial number setting \"" + std::string(part) + "\" (bytes=, format=, step=)", {}};
        }
    }
    if (const auto within = FieldWithinFFFF(field); !within)
        return within.Failure();
    return field;
}

// The range check comes first, so no digits are left over once every byte is filled. The loop
// fills from the last byte towards the first.
Result<std::vector<std::uint8_t>> EncodeSerial(const SerialField& field, std::uint64_t number) {
    if (number > field.Largest()) {
        return Error{"serial number " + std::to_string(number) + " does not fit in " +
                         std::to_string(field.bytes) + " byte(s) as " +
                         std::string(SerialFormatName(field.format)),
                     {}};
    }
    std::vector<std::uint8_t> out(field.bytes);
    std::uint64_t rest = number;
    for (std::size_t i = out.size(); i-- > 0;) {
        switch (field.format) {
            case SerialFormat::Le:
            case SerialFormat::Be:
                out[i] = static_cast<std::uint8_t>(rest & 0xFF);
                rest >>= 8;
                break;
            case SerialFormat::Bcd:
                // Ones digit in the low nibble, tens in the high. For example, 1234 in two bytes
                // gives 12h 34h.
                out[i] = static_cast<std::uint8_t>(rest % 10 | (rest / 10 % 10) << 4);
                rest /= 100;
                break;
            case SerialFormat::Ascii:
                // Leading bytes become '0', which pads the number: 42 in three bytes is "042".
                out[i] = static_cast<std::uint8_t>('0' + rest % 10);
                rest /= 10;
                break;
        }
    }
    // Built most significant first; little-endian turns it round.
    if (field.format == SerialFormat::Le)
        std::reverse(out.begin(), out.end());
    return out;
}

// deviceEnd is the last address itself, hence End() - 1. With deviceEnd 7FFh, a 4-byte field at
// 7FEh ends at 801h and fails.
Result<void> FieldFitsPart(const SerialField& field, std::uint32_t deviceEnd) {
    char text[120];
    if (field.address > deviceEnd) {
        std::snprintf(text, sizeof text, "the serial number field at %04XH lies beyond the part's end %04XH",
                      field.address, deviceEnd);
        return Error{text, {}};
    }
    if (field.End() - 1 > deviceEnd) {
        std::snprintf(text, sizeof text,
                      "the serial number field %04XH..%04XH reaches past the part's end %04XH", field.address,
                      field.End() - 1, deviceEnd);
        return Error{text, {}};
    }
    return {};
}

Result<void> FieldOverBlank(const SerialField& field, const HexImage& image) {
    // Addresses past the end of the image are not checked. The loop stops at the first byte that
    // is not FFh.
    for (std::uint32_t at = field.address; at < field.End() && at < image.size(); ++at) {
        if (image[at] == 0xFF)
            continue;
        char text[140];
        std::snprintf(
            text, sizeof text,
            "the serial number field %04XH..%04XH lies over bytes the image uses (%04XH holds %02XH)",
            field.address, field.End() - 1, at, image[at]);
        return Error{text, {}};
    }
    return {};
}

// SerialPool::Open compares this text verbatim with the definition the pool stores, so changing
// its form makes every existing pool mismatch. Every setting is written out, so "7F0h,1000" and
// "07F0h,1000,bytes=4,format=le,step=1" describe the same field alike.
std::string DescribeSerialField(const SerialField& field) {
    char address[8];
    std::snprintf(address, sizeof address, "%04Xh", field.address);
    return std::string(address) + "," + std::to_string(field.first) +
           ",bytes=" + std::to_string(field.bytes) +
           ",format=" + std::string(SerialFormatName(field.format)) + ",step=" + std::to_string(field.step);
}

}  // namespace kvqor::production
