// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PassRounds.h"

namespace kvqor::cli {

namespace {

constexpr std::string_view kRunPrompt = "Enter: Run the next device, q: Exit";

}  // namespace

PassRounds::PassRounds(const ConsoleSettings& settings, ConsoleOutput& output, std::size_t ports)
    : printPasses_(settings.printPasses),
      interactive_(settings.interactive),
      output_(output),
      ports_(ports) {}

// The count of passes reported is the round the port is in: after its third report it returns 3
// and waits for round 3's answer.
std::size_t PassRounds::Report(std::size_t port, const PassRecord& pass) {
    Port& p = ports_[port];
    ++p.reported;
    p.last = pass;
    return p.reported;
}

bool PassRounds::InPass(std::size_t port) const {
    return ports_[port].active && ports_[port].reported < round_;
}

// A running port still behind round_ holds the round open. With no running port at all, nothing is
// closed or printed.
bool PassRounds::CloseRound() {
    bool anyActive = false;
    for (const Port& p : ports_) {
        if (!p.active)
            continue;
        anyActive = true;
        if (p.reported < round_)
            return false;  // still in this round's pass
    }
    if (!anyActive)
        return false;
    if (printPasses_) {
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            if (ports_[i].active && ports_[i].reported == round_)
                output_.Pass(i, ports_[i].last);
        }
    }
    return true;
}

void PassRounds::Prompt() {
    prompting_ = true;
    ShowPrompt();
}

void PassRounds::ShowPrompt() {
    // Without a terminal nobody types after the prompt: end its line so the log stays tidy.
    output_.Note(std::string(kRunPrompt) + (interactive_ ? " " : "\n"));
}

// An empty line runs the next pass, and q, quit or exit ends the run; anything else shows the
// prompt again and decides nothing.
std::optional<NextPass> PassRounds::Reply(std::string_view line) {
    if (line.empty())
        return NextPass::Run;
    if (line == "q" || line == "quit" || line == "exit")
        return NextPass::Exit;
    ShowPrompt();
    return std::nullopt;
}

// Recording the answered round makes Decided(n) true for it and every earlier round, and round_
// moves on so ports' next reports count towards the new round.
void PassRounds::Decide(NextPass next) {
    decision_ = next;
    decidedRound_ = round_;
    ++round_;
    prompting_ = false;
}

}  // namespace kvqor::cli
