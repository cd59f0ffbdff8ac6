// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes at all given to the ELF loading path, from telling the format to reading the
// segments through libelf: no crash, no hang, nothing touched outside the image (the sanitizers
// watch that), and a refused file always says why.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "device/ElfImage.h"
#include "device/ImageFile.h"

using kvqor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvqor;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const Detected detected = DetectFormat(file, true);
    Check(detected != Detected::Undecided);

    HexImage image;
    image.fill(0xFF);
    const Result<ElfContent> result = ReadElf(file, image);
    if (!result) {
        Check(!result.Failure().message.empty());
        return 0;
    }
    // Only a file with the ELF mark loads.
    Check(detected == Detected::Elf);
    return 0;
}
