// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command line checked against the catalogue, the files and the ports, before anything is sent
// to a programmer: the part chosen, the file loaded, the ports named. Every port's session starts
// from a copy of this, so all programmers of a run get exactly the same data.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliOptions.h"
#include "device/CleanLoad.h"
#include "device/FileStamp.h"
#include "device/Workspace.h"
#include "ops/Operation.h"
#include "production/Job.h"
#include "production/JobSetup.h"

namespace kvqor::cli {

// A run of a saved job (--job FILE): what names it in the reports.
struct JobOrigin {
    std::string file;         // the job file, as given
    std::string sha256;       // of the job file
    std::string imageSha256;  // of the firmware file it holds, as saved
    std::string note;
};

struct JobRequest {
    CliOptions options;
    std::optional<Operation> operation;  // for the device operations
    Workspace workspace;                 // part chosen, file loaded
    FileStamp fileStamp;                 // the file as it was when loaded
    std::vector<std::string> labels;     // one per port, in command-line order
    std::vector<std::string> notes;   // what the window would show in a box on the way (the adapter prompt)
    std::optional<JobOrigin> origin;  // a saved job: its image is loaded, the firmware file never read
};

// The catalogue index of a part, its name taken in any case ("at89c51").
std::optional<std::size_t> FindPart(std::string_view name);

// The labels ports are reported under: the slot's label where one is given (`slotLabels`, paired
// with `ports` by order), else "Com1".."Com4" for those names and the name as given otherwise;
// several simulated programmers are told apart as sim1, sim2, ...
std::vector<std::string> PortLabels(const std::vector<std::string>& ports,
                                    const std::vector<std::string>& slotLabels,
                                    const std::function<bool(std::string_view)>& isSimulator);

using production::LoadJobImage;

// Where a command writes a file of its own (read FILE, --save-job FILE): refused now, before
// anything is sent, when it is a directory, exists without `force`, or its folder cannot take it.
Result<void> CheckSaveTarget(const std::string& file, bool force);

// Checks `options` (already parsed) and prepares the job. `isSimulator` tells the ports that open
// a simulated programmer of their own each time, which may be named more than once. With
// `image` the firmware comes from it instead of from the file named in the options.
Result<JobRequest> PrepareJob(const CliOptions& options,
                              const std::function<bool(std::string_view)>& isSimulator,
                              const production::JobImage* image = nullptr);

}  // namespace kvqor::cli
