// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rounds of a production run (--repeat): every running port ends its pass, the round is
// printed, and the one Enter/q answer to the prompt starts the next pass on all of them or ends
// the run. A port that starts late or finishes early never holds a round up: a round waits only
// for the ports still running. Not locked of its own: the console calls it under its lock.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/ConsoleOutput.h"
#include "cli/ConsoleSettings.h"
#include "cli/Report.h"

namespace kvqor::cli {

class PassRounds {
public:
    PassRounds(const ConsoleSettings& settings, ConsoleOutput& output, std::size_t ports);

    // The port's pass ended; returns the round whose answer the port waits for.
    std::size_t Report(std::size_t port, const PassRecord& pass);
    // The port's job is over: no round waits for it any more.
    void Leave(std::size_t port) { ports_[port].active = false; }
    // The port has not yet ended the pass of the round being collected.
    bool InPass(std::size_t port) const;

    // When every running port has ended the round's pass: prints the round's passes (unless the
    // settings leave them out) and returns true. Then the round is answered, by Prompt and a
    // reply, or at once by Decide.
    bool CloseRound();
    // Shows the Enter/q prompt; the round now waits for a reply.
    void Prompt();
    bool Prompting() const { return prompting_; }
    // A line typed at the prompt (trimmed, in lower case): the answer, or none when the line
    // means nothing (the prompt is shown again).
    std::optional<NextPass> Reply(std::string_view line);
    // Answers the round and starts collecting the next.
    void Decide(NextPass next);
    bool Decided(std::size_t round) const { return decidedRound_ >= round; }
    NextPass Decision() const { return decision_; }

private:
    struct Port {
        bool active = true;        // until Leave
        std::size_t reported = 0;  // passes reported so far
        PassRecord last;
    };

    void ShowPrompt();

    const bool printPasses_;
    const bool interactive_;
    ConsoleOutput& output_;
    std::vector<Port> ports_;
    bool prompting_ = false;
    std::size_t round_ = 1;         // the round being collected
    std::size_t decidedRound_ = 0;  // the last round answered
    NextPass decision_ = NextPass::Exit;
};

}  // namespace kvqor::cli
