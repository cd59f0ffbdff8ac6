// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Display that keeps what the window would show, and the history tests need to check order.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ops/Display.h"

namespace kvqor {

// Each override writes into public fields that tests read directly; text lines are numbered 1 to 6
// and kept at index line - 1.
class RecordingDisplay : public Display {
public:
    void ApplyRunState(RunState state, std::string_view newTitle) override {
        states.push_back(state);
        // Any move to Idle puts back the idle title and ignores newTitle, so a test can check the
        // window has returned to idle by its title alone.
        this->title = state == RunState::Idle ? std::string("No Command Select?") : std::string(newTitle);
    }
    void SetLine(int line, std::string_view text) override {
        // `at` throws std::out_of_range for a line number outside 1..6, so a stray line fails the
        // test instead of writing past the array.
        lines.at(static_cast<std::size_t>(line - 1)) = std::string(text);
        ++lineWrites;
        // An empty write clears `lines` but leaves `lastShown`, so the pass's last text can still
        // be read after the cycle has blanked the line.
        if (!text.empty())
            lastShown.at(static_cast<std::size_t>(line - 1)) = std::string(text);
        // History is kept only when a test asks for it, and it records empty writes too.
        if (keepHistory)
            history.at(static_cast<std::size_t>(line - 1)).emplace_back(text);
        if (onSetLine)
            onSetLine(line, text);
    }
    // Each new gauge starts at zero and counts as one sweep.
    void ShowGauge(std::uint16_t max) override {
        gaugeVisible = true;
        gaugeMax = max;
        progress = 0;
        ++gaugeSweeps;
    }
    void SetProgress(std::uint16_t value) override { progress = value; }
    void HideGauge() override { gaugeVisible = false; }
    void ShowCounters(std::uint8_t pass, std::uint8_t fail) override {
        passText = "Success : " + std::to_string(pass);
        failText = "Failure : " + std::to_string(fail);
    }
    void WorkspaceChanged() override { ++workspaceChanges; }
    void PassEnded(bool passed) override {
        passes.push_back(passed);
        if (onPassEnded)
            onPassEnded(passed);
    }

    // Takes a 1-based line number, the same as SetLine.
    std::string Line(int n) const { return lines.at(static_cast<std::size_t>(n - 1)); }

    std::array<std::string, 6> lines{};
    std::array<std::string, 6> lastShown{};  // the last non-empty text of each line
    bool keepHistory = false;
    std::array<std::vector<std::string>, 6> history{};
    std::function<void(bool)> onPassEnded;
    std::function<void(int, std::string_view)> onSetLine;
    std::vector<RunState> states;
    std::string title = "No Command Select?";
    bool gaugeVisible = false;
    std::uint16_t gaugeMax = 0;
    std::uint16_t progress = 0;
    int gaugeSweeps = 0;
    int lineWrites = 0;
    int workspaceChanges = 0;
    // One entry per PassEnded call, in order, true for a pass.
    std::vector<bool> passes;
    std::string passText = "Success : 0";
    std::string failText = "Failure : 0";
};

}  // namespace kvqor
