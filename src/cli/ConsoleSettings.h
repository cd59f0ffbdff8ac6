// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the terminal that the ports share behaves, decided once from the options and the terminal.

namespace kvqor::cli {

enum class NextPass { Run, Exit };

struct ConsoleSettings {
    bool repeat = false;       // production mode: Enter runs the next pass, q exits
    bool interactive = false;  // standard input is a terminal: the stop question waits for an answer
    bool progressBar = false;  // standard output is a terminal that shows the bar
    bool printPasses = true;   // with --repeat, print each round as it ends (not with --json)
    bool multiPort = false;    // tag lines with the port's label
    int width = 80;            // terminal columns, for the bar
};

}  // namespace kvqor::cli
