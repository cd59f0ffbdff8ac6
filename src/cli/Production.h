// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvqor-cli's side of production: serial numbers and the pass record set up from the options and
// checked before anything is sent.

#include <memory>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/JobRequest.h"
#include "production/ProductionLine.h"

namespace kvqor::cli {

class CliEnvironment;

// The --serial field of a job, checked against its part.
Result<production::SerialField> SerialFieldOf(const JobRequest& job);

// The serial numbers and the pass record a job asked for (production::SetUpLine from its
// options), and what its rows name; nullptr with nothing asked. `lockWait` bounds the waits for
// the serial state file's lock; a wait that reaches it fails with std::errc::timed_out.
Result<std::unique_ptr<production::ProductionLine>> SetUpProduction(const JobRequest& job,
                                                                    production::StateLockWait lockWait = {});

// The image `workspace` holds as loaded from `file`, as a pass record names it.
Result<production::PassImage> PassImageOf(const std::string& file, const Workspace& workspace);

// What identifies the line behind a port beyond its name: the /dev/serial/by-id name of a serial
// port, where there is one; empty otherwise.
std::string PortIdOf(const std::string& port, bool isSimulator);

}  // namespace kvqor::cli
