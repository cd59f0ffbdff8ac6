// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Motorola S-records: the reader behind File > Open for .s19/.s28/.s37/.srec/.mot files and the
// text File > Save writes under those names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/CodeBuffer.h"
#include "device/RecordRead.h"

namespace kvqor {

// Reads S-record text into `image`; bytes no record names keep what the caller put there.
//
// S0 (header) and S7/S8/S9 (start address, the end record) are checked and skipped; S1/S2/S3
// carry data at a 16-, 24- or 32-bit address, which must lie within 0000h to FFFFh; S5/S6 count
// the data records before them, carry nothing else, and must agree with them; nothing but blank
// lines may follow the end record. Lines end at LF, CR LF or CR; empty lines are skipped; digits and the 'S'
// may be in either case; blanks at a line's end are ignored. Unlike Intel HEX, every character is checked: a
// line that is not a whole record stops the read, and what was stored before it should be thrown away by the
// caller.
RecordReadResult ReadSRecords(std::string_view text, HexImage& image);

// The S-record file File > Save writes: an S0 header, S1 records of 16 bytes from 0000h over the
// same rows as the Intel HEX writer, an S5 count and an S9 end; CR LF after every line.
std::string SRecordText(const HexImage& image, std::uint16_t end);

}  // namespace kvqor
