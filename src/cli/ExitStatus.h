// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a run of kvqor-cli ended, as its exit status: every way out of the program, its reports
// (the JSON document's exitStatus) and the usage text take the numbers and meanings from here.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace kvqor::cli {

// Worse endings have higher numbers: several ports end with the worst of theirs.
enum class ExitStatus {
    Passed = 0,        // every pass passed
    Failed = 1,        // a pass failed or was stopped, or its result could not be kept
    BadInput = 2,      // usage or input error; nothing was sent to a programmer
    NoProgrammer = 3,  // a port could not be opened or the programmer was not found
};

constexpr int Code(ExitStatus status) {
    return static_cast<int>(status);
}

constexpr ExitStatus Worse(ExitStatus a, ExitStatus b) {
    return std::max(a, b);
}

// The "Exit status:" part of the usage text.
std::string ExitStatusHelp();

}  // namespace kvqor::cli
