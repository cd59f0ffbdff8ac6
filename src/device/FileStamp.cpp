// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/FileStamp.h"

#include <array>
#include <fstream>
#include <system_error>

#include "device/ImageFile.h"

namespace kvqor {

FileStamp FileStamp::Of(const std::filesystem::path& path) {
    FileStamp stamp;
    // Only a regular file can be told changed: a pipe or a device (a FIFO, /dev/zero) is neither
    // opened nor read here, so taking the stamp never blocks or runs on without end.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return stamp;
    stamp.exists = true;
    if (!std::filesystem::is_regular_file(status))
        return stamp;
    stamp.exists = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return stamp;
    // FNV-1a: quick, and more than enough to tell one build of a firmware from the next.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    std::array<char, 16384> chunk{};
    // A file larger than any firmware file is refused by the loader; its first bytes past the
    // bound are enough to tell it apart.
    while (in && stamp.size <= kMaxFileBytes) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            hash ^= static_cast<unsigned char>(chunk[i]);
            hash *= 0x100000001B3ull;
        }
        stamp.size += got;
    }
    if (in.bad())
        return FileStamp{};
    stamp.exists = true;
    stamp.digest = hash;
    return stamp;
}

FileChange CompareWithDisk(const FileStamp& loaded, const FileStamp& now) {
    if (!now.exists)
        return FileChange::Vanished;
    return now == loaded ? FileChange::Same : FileChange::Changed;
}

}  // namespace kvqor
