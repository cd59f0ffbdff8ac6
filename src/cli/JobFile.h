// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvqor-cli's jobs: --save-job writes what a command line would run, with the firmware image
// itself; --job turns a saved job back into that command line, loading its image instead of
// reading a firmware file, and refuses what would change it.

#include <functional>
#include <string>
#include <string_view>

#include "cli/CliOptions.h"
#include "cli/JobRequest.h"
#include "production/Job.h"

namespace kvqor::cli {

// A saved job made ready to run: the command line it stands for and where it came from.
struct OpenedJob {
    production::Job job;
    CliOptions options;
    JobOrigin origin;
};

// Reads and checks the job `given.jobPath` names, and the options given with it: those the job
// leaves open (--port where it names none, --repeat, --json, --trace, --log) join it, any other is
// refused. The message names the file and says what is wrong.
Result<OpenedJob> OpenJob(const CliOptions& given);

// Checks what was loaded for a job against what it was saved with (the part's lock level).
Result<void> CheckOpenedJob(const OpenedJob& opened, const JobRequest& request);

// Writes the job `options` stands for to options.saveJob, the firmware file read once and
// loaded as a run would load it; what to print on success.
Result<std::string> SaveJob(const CliOptions& options,
                            const std::function<bool(std::string_view)>& isSimulator,
                            std::string_view version);

// The line a pass's result names its job by: "line3.kvqor SHA-256 <hex>".
std::string JobLine(const JobOrigin& origin);

}  // namespace kvqor::cli
