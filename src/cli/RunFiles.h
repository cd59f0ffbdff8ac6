// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files one run of kvqor-cli reads and writes, kept apart: a file the run writes (the trace,
// the pass log, the pass record, a chip read) must never be another file of the same run, under
// whatever name it is reached (a symbolic link, a hard link, "./x" and "x").

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "link/Result.h"

namespace kvqor::cli {

struct RunFile {
    std::string path;
    std::string name;  // how a message names it: "--trace x.txt", "the firmware file x.hex"
    bool written = false;
};

// The files a run with `options` reads or writes, besides standard input and output; those it
// writes first.
std::vector<RunFile> RunFilesOf(const CliOptions& options);

// Refuses a run in which a file it writes is also another of its files. Files that are not
// regular (a terminal, /dev/null, a pipe) are written without replacing anything and may be shared.
Result<void> CheckRunFiles(const std::vector<RunFile>& files);

}  // namespace kvqor::cli
