// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopQuestion.h"

#include <string>

#include "link/Link.h"

namespace kvqor::cli {

// The stop_ > 0 test keeps the starting state, where answeredStop_ and stop_ are both 0, from
// passing for an answer before any Ctrl-C has stopped passes.
std::optional<bool> StopQuestion::Answered() const {
    if (stop_ > 0 && answeredStop_ == stop_)
        return answer_;
    return std::nullopt;
}

void StopQuestion::Ask() {
    open_ = true;
    output_.Note(std::string(kStopQuestion) + " [Y/n] ");
}

void StopQuestion::AnswerYes(std::size_t port) {
    output_.Note(output_.Prefix(port) + std::string(kStopQuestion) + " Yes\n");
}

// An empty line is Yes, the default the [Y/n] prompt offers. An unknown line asks again and leaves
// the question open, so the caller must not Settle on an empty result.
std::optional<bool> StopQuestion::Reply(std::string_view line) {
    if (line.empty() || line == "y" || line == "yes")
        return true;
    if (line == "n" || line == "no")
        return false;
    output_.Note("Please answer y or n: ");
    return std::nullopt;
}

// Recording stop_ makes Answered and Settled hold for this Ctrl-C; the next NewStop raises stop_,
// and Answered is empty again until that question is answered.
void StopQuestion::Settle(bool yes) {
    answer_ = yes;
    answeredStop_ = stop_;
    open_ = false;
}

}  // namespace kvqor::cli
