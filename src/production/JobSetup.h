// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a front end does with a job beyond reading and writing it: the image loaded into a
// workspace from the job itself, the part checked against what the job was saved for, and the
// stamp of who made it. Shared by kvqor-cli and the window, so both run a job the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/ImageFile.h"
#include "device/Workspace.h"
#include "link/Result.h"
#include "production/Job.h"

namespace kvqor::production {

// Loads a saved job's firmware image as LoadCleanHexFile loads a file of that name, and checks
// that it gives the buffer checksum the job was saved with (when it has one).
Result<std::vector<std::string>> LoadJobImage(Workspace& workspace, const JobImage& image,
                                              std::optional<ImageFormat> format);

// Checks the part loaded for a job against what it was saved with (an Auto job's lock level).
Result<void> CheckJobPart(const Job& job, const Workspace& workspace);

// Whether fuse-write on the part in `workspace` is given fuse 1 exactly when the part has it
// (fuse 2, SPIEN, every part with fuses has).
Result<void> CheckFuseChoices(const Workspace& workspace, bool fuse1Given);

// The format the image was saved with, when one was given; otherwise its name tells.
std::optional<ImageFormat> JobImageFormat(const JobImage& image);

// The firmware file's bytes as a job keeps them, under the file's bare name; the checksum is the
// buffer's once loaded.
JobImage MakeJobImage(std::string_view name, std::string bytes, std::string checksum);

// Who made the job, when, and with which version of the program.
void StampJob(Job& job, std::string_view version);

}  // namespace kvqor::production
