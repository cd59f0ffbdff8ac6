// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stop question after a Ctrl-C ("Do you want to Stop Command..?"): every port that one Ctrl-C
// stopped asks it, it is shown once, and its one answer is theirs. Each Ctrl-C that stops passes
// is a new question. Not locked of its own: the console calls it under its lock.

#include <cstddef>
#include <optional>
#include <string_view>

#include "cli/ConsoleOutput.h"

namespace kvqor::cli {

class StopQuestion {
public:
    explicit StopQuestion(ConsoleOutput& output) : output_(output) {}

    // A Ctrl-C stopped passes: the ports it stopped ask a new question.
    void NewStop() { ++stop_; }
    // The Ctrl-C the question is about.
    std::size_t Stop() const { return stop_; }
    // The answer, when this Ctrl-C's question was answered already (for another port).
    std::optional<bool> Answered() const;
    bool Settled(std::size_t stop) const { return !open_ && answeredStop_ >= stop; }
    bool Answer() const { return answer_; }

    bool Open() const { return open_; }
    // Shows the question; it waits for a reply.
    void Ask();
    // Nobody can answer (no terminal, or the input has ended): the port's question is shown
    // answered Yes.
    void AnswerYes(std::size_t port);
    // A line typed at the question (trimmed, in lower case): the answer, or none when the line
    // means nothing (the operator is asked again).
    std::optional<bool> Reply(std::string_view line);
    // Closes the question with this answer.
    void Settle(bool yes);

private:
    ConsoleOutput& output_;
    std::size_t stop_ = 0;          // Ctrl-C presses that stopped passes
    std::size_t answeredStop_ = 0;  // the last of them the question was answered for
    bool open_ = false;
    bool answer_ = true;
};

}  // namespace kvqor::cli
