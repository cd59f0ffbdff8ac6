// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/JobSetup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "device/CleanLoad.h"
#include "device/FuseLayout.h"
#include "device/SafeWrite.h"
#include "production/PassDatabase.h"
#include "production/ProductionLine.h"
#include "production/Sha256.h"

namespace kvqor::production {

namespace {

namespace fs = std::filesystem;

// Looks up the real user ID's login name with the reentrant getpwuid_r in a 4096-byte buffer. When
// the lookup fails or finds no entry, the numeric ID is used instead, giving for example "1000@"
// followed by HostName().
std::string UserName() {
    std::string name;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        name = found->pw_name;
    else
        name = std::to_string(::getuid());
    return name + "@" + HostName();
}

}  // namespace

// Writes the job's bytes to a file, loads that file with LoadCleanHexFile and removes the file's
// folder. It then puts the image's saved name in place of the temporary path in every message. On
// success the workspace buffer holds the image and the load's warnings are returned. A checksum
// mismatch is refused only after the buffer has already been loaded.
Result<std::vector<std::string>> LoadJobImage(Workspace& workspace, const JobImage& image,
                                              std::optional<ImageFormat> format) {
    // The loader reads files by name, and tells a binary by its name: the image goes into a
    // private folder under its own name for as long as it is read.
    std::string name = BareFileName(image.name);
    // An empty, "." or ".." name would make the path the folder itself or its parent, so the file
    // is called "image" instead.
    if (name.empty() || name == "." || name == "..")
        name = "image";
    std::string folderTemplate = (fs::temp_directory_path() / "kvqor-job-XXXXXX").string();
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so the string
    // then holds the new folder's path.
    if (::mkdtemp(folderTemplate.data()) == nullptr)
        return Error::FromErrno(errno, "cannot unpack the job's firmware image");
    const fs::path folder(folderTemplate);
    const fs::path path = folder / name;
    Result<std::vector<std::string>> loaded = Error{};
    if (const Result<void> written = WriteFileSafely(path, image.bytes); !written) {
        loaded = Error{"cannot unpack the job's firmware image: " + written.Failure().message,
                       written.Failure().code};
    } else {
        loaded = LoadCleanHexFile(workspace, path.string(), true, format);
    }
    // The folder is removed on success and on failure, before any return. A removal that fails is
    // ignored, so it never turns a good load into a refusal.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // Messages name the image, not the folder it passed through.
    const auto named = [&](std::string text) {
        // Replaces each occurrence of the temporary path, so "<folder>/fw.hex: bad record" becomes
        // "fw.hex: bad record".
        for (auto at = text.find(path.string()); at != std::string::npos; at = text.find(path.string()))
            text.replace(at, path.string().size(), image.name);
        return text;
    };
    if (!loaded)
        return Error{named(loaded.Failure().message), loaded.Failure().code};
    // Skipped for an image saved without a checksum; otherwise the loaded buffer's sum must equal
    // the saved text exactly.
    if (!image.checksum.empty() && workspace.Buffer_Sum() != image.checksum) {
        return Error{"the job's image " + image.name + " loads with checksum " + workspace.Buffer_Sum() +
                         ", not " + image.checksum + " as when it was saved",
                     {}};
    }
    std::vector<std::string> warnings;
    for (const std::string& warning : *loaded)
        warnings.push_back(named(warning));
    return warnings;
}

// Any other text, including the empty string, gives no format.
std::optional<ImageFormat> JobImageFormat(const JobImage& image) {
    if (image.format == "ihex")
        return ImageFormat::IntelHex;
    if (image.format == "srec")
        return ImageFormat::SRecord;
    if (image.format == "bin")
        return ImageFormat::Binary;
    return std::nullopt;
}

Result<void> CheckJobPart(const Job& job, const Workspace& workspace) {
    // Only a job that has a lock level is checked; one saved at level 3 is refused on a part whose
    // workspace reports 2 lock bits.
    if (job.lockLevel && *job.lockLevel != workspace.LockBits()) {
        return Error{"it was saved for " + job.command + " with lock level " +
                         std::to_string(*job.lockLevel) + ", but " + workspace.CurName() + " has " +
                         std::to_string(workspace.LockBits()) + " lock bits",
                     {}};
    }
    return {};
}

Result<void> CheckFuseChoices(const Workspace& ws, bool fuse1Given) {
    const FuseLayout* layout = FindFuseLayout(ws.CurCode());
    const FuseNameList* names = FindFuseNameList(ws.CurName());
    if (layout == nullptr || names == nullptr)
        return {};  // refused as a part without fuses already
    // The part uses fuse 1 when any write bit of its layout belongs to the Fuse1 radio. --fuse1
    // must then be given, and otherwise must be left out.
    const bool usesFuse1 = std::any_of(layout->writeBits.begin(), layout->writeBits.end(),
                                       [](const FuseWriteBit& b) { return b.radio == FuseRadio::Fuse1; });
    const std::string caption(names->fuse1Caption);
    if (usesFuse1 && !fuse1Given)
        return Error{"fuse-write on " + ws.CurName() + " needs --fuse1 enable|disable (" + caption + ")", {}};
    if (!usesFuse1 && fuse1Given)
        return Error{ws.CurName() + " cannot have fuse 1 (" + caption + ") written: leave out --fuse1", {}};
    return {};
}

JobImage MakeJobImage(std::string_view name, std::string bytes, std::string checksum) {
    JobImage image;
    image.name = BareFileName(name);
    // Hashed before `bytes` is moved from, so the SHA-256 covers the content rather than an
    // emptied string.
    image.sha256 = Sha256Hex(bytes);
    image.bytes = std::move(bytes);
    image.checksum = std::move(checksum);
    return image;
}

// Overwrites any earlier stamp; createdAt comes from IsoUtcMillis of now.
void StampJob(Job& job, std::string_view version) {
    job.createdBy = UserName();
    job.createdAt = IsoUtcMillis(std::chrono::system_clock::now());
    job.madeWith = std::string(version);
}

}  // namespace kvqor::production
