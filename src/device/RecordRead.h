// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What reading a text of records (Intel HEX, S-records) found: one result for both, so the
// workspace and the tests read them alike.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvqor {

// Why a read was cut short. Intel HEX keeps the records read before the offending line; an
// S-record file that stops is refused whole (see ReadSRecords).
enum class RecordStop {
    None,
    FormatError,       // a line that is not a well-formed record (Intel HEX: does not start with ':')
    AddressAboveFFFF,  // a record would put data above FFFFh
};

struct RecordReadResult {
    // End address of the last data record in file order (not the highest address loaded);
    // empty when the text held no data record.
    std::optional<std::uint16_t> lastDataEnd;
    // The highest address any data record stored a byte at (FFFFh for a record that wraps to
    // 0000h); empty when no byte was stored. What decides whether the data fits the part.
    std::optional<std::uint16_t> highestAddress;
    std::size_t dataRecords = 0;
    // Records whose checksum does not match, that are too short or hold non-hex digits where the
    // checksum covers them, that are followed on their line by anything but spaces and tabs (two
    // records joined by a lost line break), and S-record counts (S5, S6) that disagree with the
    // data records before them. Their data is loaded anyway, as leniently as ever.
    std::size_t badChecksums = 0;
    std::size_t firstBadLine = 0;  // the line of the first of them, counting from 1
    RecordStop stop = RecordStop::None;
    std::size_t stopLine = 0;  // line of the stop, counting from 1

    bool operator==(const RecordReadResult&) const = default;
};

}  // namespace kvqor
