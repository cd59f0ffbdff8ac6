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
    WrongCount,        // S-records: an S5 or S6 count that disagrees with the data records before it
    CountWithData,     // S-records: an S5 or S6 record that carries data besides its count
    AfterEndRecord,    // S-records: a record after the end record (S7, S8, S9)
};

struct RecordReadResult {
    // End address of the last data record in file order (not the highest address loaded);
    // empty when the text held no data record.
    std::optional<std::uint16_t> lastDataEnd;
    // The highest address any data record stored a byte at (FFFFh for a record that wraps to
    // 0000h); empty when no byte was stored. What decides whether the data fits the part.
    std::optional<std::uint16_t> highestAddress;
    std::size_t dataRecords = 0;
    // Records whose checksum does not match, that lack their checksum or hold non-hex digits where
    // the checksum covers them, or that are followed on their line by anything but spaces and tabs
    // (two records joined by a lost line break). Their data is loaded anyway, as leniently as ever.
    std::size_t badChecksums = 0;
    std::size_t firstBadLine = 0;  // the line of the first of them, counting from 1
    // Intel HEX records whose line ends before the data their count announces (a file cut in the
    // middle of a line). They are not stored: their missing bytes would read as 00h over code.
    std::size_t shortRecords = 0;
    std::size_t firstShortLine = 0;
    // Whether the end record (Intel HEX 01h; S-record S7, S8 or S9) was read. A file of records
    // without one may have been cut at a line end.
    bool endRecord = false;
    RecordStop stop = RecordStop::None;
    std::size_t stopLine = 0;  // line of the stop, counting from 1

    bool operator==(const RecordReadResult&) const = default;
};

}  // namespace kvqor
