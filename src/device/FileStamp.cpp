#include "device/FileStamp.h"

#include <array>
#include <fstream>

namespace kvqor {

FileStamp FileStamp::Of(const std::filesystem::path& path) {
    FileStamp stamp;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return stamp;
    // FNV-1a: quick, and more than enough to tell one build of a firmware from the next.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    std::array<char, 16384> chunk{};
    while (in) {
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
