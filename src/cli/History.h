// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvqor-cli history and sync: the pass record read back (the station's or the line's), and the
// station's waiting rows sent to the line's central record.

#include "cli/CliOptions.h"
#include "cli/ExitStatus.h"

namespace kvqor::cli {

class CliEnvironment;

// history: prints the rows, oldest first, or their summary; the exit status.
ExitStatus RunHistory(const CliOptions& options, CliEnvironment& env);

// sync: 0 when no row is left waiting, 3 when the server cannot be reached, 1 when a row on the
// server holds other content; 2 when the file cannot be read.
ExitStatus RunSync(const CliOptions& options, CliEnvironment& env);

}  // namespace kvqor::cli
