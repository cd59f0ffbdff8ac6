// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes at all given to the S-record reader: no crash, no hang, nothing touched outside the
// image (the sanitizers watch that). For every input that loads, the writer writes a file that
// reads back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "device/SRecord.h"

using kvqor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvqor;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    HexImage image;
    image.fill(0xFF);
    const RecordReadResult result = ReadSRecords(text, image);
    Check((result.stop == RecordStop::None) == (result.stopLine == 0));
    Check(!result.lastDataEnd || result.dataRecords > 0);
    if (result.stop != RecordStop::None)
        return 0;

    HexImage back;
    back.fill(0x00);
    const RecordReadResult reread = ReadSRecords(SRecordText(image, 0xFFFF), back);
    Check(reread.stop == RecordStop::None && reread.badChecksums == 0 && reread.dataRecords == 4096);
    Check(back == image);
    return 0;
}
