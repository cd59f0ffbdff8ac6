// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a loaded file looked like on disk, to tell later whether it changed: its content, by
// length and a 64-bit digest. The time stamp is left out on purpose: a rebuild that writes the
// same bytes is no change, and a copy that keeps an old time is one.

#include <cstdint>
#include <filesystem>

namespace kvqor {

struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::uint64_t digest = 0;

    // The file as it is now; `exists` false when it cannot be read.
    static FileStamp Of(const std::filesystem::path& path);

    bool operator==(const FileStamp&) const = default;
};

// How a file stands against the stamp taken when it was loaded.
enum class FileChange { Same, Changed, Vanished };
FileChange CompareWithDisk(const FileStamp& loaded, const FileStamp& now);

}  // namespace kvqor
