// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExitStatus.h"

namespace kvqor::cli {

namespace {

struct Meaning {
    ExitStatus status;
    std::string_view text;  // its lines after the first indented to line up
};

// One entry for each of the four statuses, printed in this order.
constexpr std::array<Meaning, 4> kMeanings = {{
    {ExitStatus::Passed, "every pass passed"},
    {ExitStatus::Failed, "a pass failed or was stopped"},
    {ExitStatus::BadInput,
     "usage or input error; nothing was sent to a programmer (with --repeat also: the\n"
     "     file changed on disk and --on-change stop ended the run)"},
    {ExitStatus::NoProgrammer, "a port could not be opened or the programmer was not found"},
}};

}  // namespace

std::string ExitStatusHelp() {
    std::string text = "Exit status:\n";
    for (const Meaning& m : kMeanings)
        text += "  " + std::to_string(Code(m.status)) + "  " + std::string(m.text) + "\n";
    return text + "With several ports the exit status is the worst of them.\n";
}

}  // namespace kvqor::cli
