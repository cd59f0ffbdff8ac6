// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of kvqor-sim: how the simulated programmer is set up and served.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "options/OptionTable.h"
#include "sim/Faults.h"
#include "sim/Firmware.h"

namespace kvqor::sim {

struct SimOptions {
    bool help = false;
    bool version = false;
    std::string link;
    std::string record;
    bool verbose = false;
    FirmwareSettings settings;
    std::string part;
    std::vector<Fault> faults;
    std::optional<std::uint64_t> seed;
};

// Every option, its value and its help: what the parser takes and the usage lists.
std::span<const options::Option<SimOptions>> SimOptionTable();

// Parses the arguments after the program name; the program takes options only. A usage error
// says what is wrong, naming the option.
Result<SimOptions> ParseSimCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string SimUsageText();

}  // namespace kvqor::sim
