// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the shared terminal writes: the ends of passes on standard output, the core's message
// boxes and the operator's prompts on standard error, and the progress bar, which is emptied
// before any other line so that nothing is written over it. Not locked of its own: the console
// calls it under its lock; only the ports' gauges (ProgressSlot) are written from their threads.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ConsoleSettings.h"
#include "cli/ProgressBar.h"
#include "cli/Report.h"
#include "link/Host.h"

namespace kvqor::cli {

class ConsoleOutput {
public:
    ConsoleOutput(const ConsoleSettings& settings, std::ostream& out, std::ostream& err,
                  std::vector<std::string> labels);
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    const std::string& Label(std::size_t port) const { return ports_[port].label; }
    // What a port's lines start with: its label when several ports run.
    std::string Prefix(std::size_t port) const;
    ProgressSlot& Progress(std::size_t port) { return ports_[port].progress; }

    // The end of a pass, on standard output.
    void Pass(std::size_t port, const PassRecord& pass);
    // A prompt or a question for the operator, on standard error.
    void Note(std::string_view text);
    // A message box of the core, as a line on standard error; the same text twice in a row from
    // one port (a lost line complains once per character) is printed once.
    void Message(std::size_t port, MessageKind kind, std::string_view text);
    // The port's pass ended: its next message is printed even if it repeats the last one.
    void ForgetMessage(std::size_t port) { ports_[port].lastMessage.clear(); }

    // Draws the bar over itself (only on a terminal that shows it).
    void DrawBar();
    // Removes the bar from the screen.
    void ClearBar();

private:
    struct Port {
        std::string label;
        std::string lastMessage;
        bool lineLostSaid = false;
        ProgressSlot progress;
    };

    const bool progressBar_;
    const bool multiPort_;
    const int width_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<Port> ports_;
    bool barShown_ = false;
};

}  // namespace kvqor::cli
