// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Console.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kvqor::cli {

namespace {

std::string Trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    std::string out(text.substr(begin, end - begin + 1));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// Hands the lines typed so far to `reply` until one answers; once the input has ended and no
// line did, the answer is `atEnd`.
template <typename Answer, typename Reply>
std::optional<Answer> FirstAnswer(std::deque<std::string>& input, bool inputClosed, Answer atEnd,
                                  Reply reply) {
    while (!input.empty()) {
        const std::string line = Trimmed(input.front());
        input.pop_front();
        if (std::optional<Answer> answer = reply(line))
            return answer;
    }
    if (inputClosed)
        return atEnd;
    return std::nullopt;
}

}  // namespace

Console::Console(ConsoleSettings settings, std::ostream& out, std::ostream& err,
                 std::vector<std::string> labels)
    : settings_(settings),
      output_(settings, out, err, labels),
      rounds_(settings, output_, labels.size()),
      question_(output_),
      hooks_(labels.size()) {}

void Console::Attach(std::size_t port, PortHooks hooks) {
    std::lock_guard lock(mutex_);
    PortHooks& h = hooks_[port];
    h = std::move(hooks);
    // A Ctrl-C or a SIGTERM that came while this port was still starting up applies to it too.
    if (terminated_) {
        h.post(h.terminate);
    } else if (stopAll_) {
        h.post(h.interrupt);
    }
}

void Console::Detach(std::size_t port) {
    std::lock_guard lock(mutex_);
    rounds_.Leave(port);
    hooks_[port] = {};
    AdvanceLocked();
}

NextPass Console::PassDone(std::size_t port, const PassRecord& pass) {
    std::unique_lock lock(mutex_);
    const std::size_t round = rounds_.Report(port, pass);
    output_.ForgetMessage(port);
    if (!settings_.repeat)
        return NextPass::Exit;
    AdvanceLocked();
    changed_.wait(lock, [&] { return rounds_.Decided(round); });
    return rounds_.Decision();
}

void Console::AdvanceLocked() {
    if (!settings_.repeat)
        return;
    if (!rounds_.Prompting()) {
        if (!rounds_.CloseRound())
            return;
        if (stopAll_ || terminated_) {
            DecideLocked(NextPass::Exit);
            return;
        }
        rounds_.Prompt();
    }
    // Prompting: the next line of input decides.
    const auto next = FirstAnswer(input_, inputClosed_, NextPass::Exit,
                                  [this](std::string_view line) { return rounds_.Reply(line); });
    if (next)
        DecideLocked(*next);
}

void Console::DecideLocked(NextPass next) {
    rounds_.Decide(next);
    changed_.notify_all();
}

bool Console::AskStop(std::size_t port) {
    std::unique_lock lock(mutex_);
    const bool yes = AskStopLocked(lock, port);
    // A stop confirmed while a command frame was being sent would otherwise leave the pass
    // waiting out the reply's limit (15 s for an erase) after the frame's remaining characters.
    const PortHooks& h = hooks_[port];
    if (yes && h.post && h.stopConfirmed)
        h.post(h.stopConfirmed);
    return yes;
}

bool Console::AskStopLocked(std::unique_lock<std::mutex>& lock, std::size_t port) {
    if (!settings_.interactive || terminated_ || (inputClosed_ && input_.empty())) {
        // Nobody can answer: a script that is stopped wants to stop, and must never hang here.
        question_.AnswerYes(port);
        return true;
    }
    if (const std::optional<bool> answer = question_.Answered())
        return *answer;
    if (!question_.Open()) {
        question_.Ask();
        ConsumeQuestionInputLocked();
    }
    const std::size_t stop = question_.Stop();
    changed_.wait(lock, [&] { return question_.Settled(stop); });
    return question_.Answer();
}

void Console::ConsumeQuestionInputLocked() {
    const auto yes = FirstAnswer(input_, inputClosed_, true,
                                 [this](std::string_view line) { return question_.Reply(line); });
    if (yes)
        AnswerLocked(*yes);
}

void Console::AnswerLocked(bool yes) {
    question_.Settle(yes);
    // No: the passes go on, and so may the rounds after them.
    stopAll_ = yes || terminated_;
    changed_.notify_all();
}

void Console::Message(std::size_t port, MessageKind kind, std::string_view text) {
    std::lock_guard lock(mutex_);
    output_.Message(port, kind, text);
}

void Console::Input(std::string line) {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(line));
    OfferInputLocked();
}

void Console::InputClosed() {
    std::lock_guard lock(mutex_);
    inputClosed_ = true;
    OfferInputLocked();
}

void Console::OfferInputLocked() {
    if (question_.Open()) {
        ConsumeQuestionInputLocked();
    } else if (rounds_.Prompting()) {
        AdvanceLocked();
    }
}

void Console::Interrupt() {
    std::lock_guard lock(mutex_);
    if (question_.Open()) {
        // A second Ctrl-C answers the open question: stop.
        output_.Note("\n");
        AnswerLocked(true);
        return;
    }
    stopAll_ = true;
    if (rounds_.Prompting()) {
        output_.Note("\n");
        DecideLocked(NextPass::Exit);
        return;
    }
    question_.NewStop();
    // Ports that already ended this round's pass wait for the round's answer, which is now Exit.
    for (std::size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].post && rounds_.InPass(i))
            hooks_[i].post(hooks_[i].interrupt);
    }
}

bool Console::StopWanted() {
    std::lock_guard lock(mutex_);
    return stopAll_;
}

void Console::Terminate() {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    stopAll_ = true;
    if (question_.Open())
        AnswerLocked(true);
    if (rounds_.Prompting())
        DecideLocked(NextPass::Exit);
    for (const PortHooks& h : hooks_) {
        if (h.post)
            h.post(h.terminate);
    }
}

bool Console::WaitsForInput() {
    std::lock_guard lock(mutex_);
    return question_.Open() || rounds_.Prompting();
}

void Console::DrawProgress() {
    if (!settings_.progressBar)
        return;
    std::lock_guard lock(mutex_);
    if (question_.Open() || rounds_.Prompting())
        return;
    output_.DrawBar();
}

void Console::Tick() {
    DrawProgress();
    if (tick_)
        tick_();
}

void Console::ClearProgress() {
    std::lock_guard lock(mutex_);
    output_.ClearBar();
}

}  // namespace kvqor::cli
