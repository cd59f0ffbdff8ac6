// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PortDisplay.h"

#include "cli/ProgressBar.h"

namespace kvqor::cli {

// The run state, its title and (in ShowCounters below) the pass totals have no place in the report
// or the bar, so they are dropped; PortJob takes the totals from the session instead.
void PortDisplay::ApplyRunState(RunState, std::string_view) {}

// Lines count from 1 to kResultLines and any other number is ignored. Empty text clears the stored
// line but leaves the bar showing its last text.
void PortDisplay::SetLine(int line, std::string_view text) {
    if (line < 1 || line > kResultLines)
        return;
    lines_[static_cast<std::size_t>(line - 1)] = text;
    if (progress != nullptr && !text.empty())
        progress->SetText(text);
}

void PortDisplay::ShowGauge(std::uint16_t max) {
    if (progress != nullptr)
        progress->Show(max);
}

void PortDisplay::SetProgress(std::uint16_t value) {
    if (progress != nullptr)
        progress->SetValue(value);
}

void PortDisplay::HideGauge() {
    if (progress != nullptr)
        progress->Hide();
}

void PortDisplay::ShowCounters(std::uint8_t, std::uint8_t) {}

void PortDisplay::PassEnded(bool) {
    if (progress != nullptr)
        progress->Hide();
}

// Cleared lines are skipped, so a pass record lists only the lines that hold text, still top to
// bottom.
std::vector<std::string> PortDisplay::ShownLines() const {
    std::vector<std::string> shown;
    for (const std::string& l : lines_) {
        if (!l.empty())
            shown.push_back(l);
    }
    return shown;
}

}  // namespace kvqor::cli
