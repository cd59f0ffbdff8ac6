// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A firmware file loaded for production: only a clean file is taken, since whatever a load leaves
// out or reads wrong would be programmed into every chip without a word.

#include <optional>
#include <string>
#include <vector>

#include "device/ImageFile.h"
#include "device/Workspace.h"
#include "link/Result.h"

namespace kvqor {

// Loads `path` into `workspace` as File > Open does (in `format`, or the one the file shows), but
// takes only a clean file: one that opens, reads to its end, holds data records, has no line the
// reader stops at and no record with a wrong checksum. With `refuseOverEnd` a file that ends
// beyond the chosen part is refused as well; otherwise it is a warning, as is data the file
// holds for other memories (an ELF file's EEPROM data). Gives the warnings, or why it refused.
Result<std::vector<std::string>> LoadCleanHexFile(Workspace& workspace, const std::string& path,
                                                  bool refuseOverEnd,
                                                  std::optional<ImageFormat> format = std::nullopt);

}  // namespace kvqor
