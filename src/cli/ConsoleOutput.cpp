// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConsoleOutput.h"

#include <algorithm>

#include "link/Link.h"

namespace kvqor::cli {

ConsoleOutput::ConsoleOutput(const ConsoleSettings& settings, std::ostream& out, std::ostream& err,
                             std::vector<std::string> labels)
    : progressBar_(settings.progressBar),
      multiPort_(settings.multiPort),
      width_(settings.width),
      out_(out),
      err_(err),
      ports_(labels.size()) {
    // Each label becomes one port's entry, in order, so port numbers run from 0 to one less than
    // the number of labels; Label, Progress, Prefix and Message index ports_ with no range check.
    for (std::size_t i = 0; i < labels.size(); ++i)
        ports_[i].label = std::move(labels[i]);
}

std::string ConsoleOutput::Prefix(std::size_t port) const {
    // With several ports a label "A" gives the prefix "A: "; with one port the prefix is empty.
    return multiPort_ ? ports_[port].label + ": " : std::string();
}

void ConsoleOutput::Pass(std::size_t port, const PassRecord& pass) {
    // The bar is removed first so the pass text starts at the left edge instead of after the bar's
    // characters.
    ClearBar();
    out_ << PassText(pass, Prefix(port));
    out_.flush();
}

void ConsoleOutput::Note(std::string_view text) {
    ClearBar();
    err_ << text;
    err_.flush();
}

void ConsoleOutput::Message(std::size_t port, MessageKind kind, std::string_view text) {
    Port& p = ports_[port];
    std::string line(text);
    // Newlines become spaces before the comparison below, so a box stays on one line, and two
    // texts that differ only there count as the same.
    std::replace(line.begin(), line.end(), '\n', ' ');
    // Only a repeat of this port's last printed line is dropped; ForgetMessage clears it, but
    // never lineLostSaid.
    if (line == p.lastMessage)
        return;
    // A line that is gone stays gone for the run: every later send on it would say so again (the
    // identification's closing CAN after "Hardware Not Found", say).
    if (line == kComportNotFound) {
        if (p.lineLostSaid)
            return;
        p.lineLostSaid = true;
    }
    p.lastMessage = line;
    ClearBar();
    // The label is written here even with one port, unlike Prefix.
    err_ << "kvqor-cli: " << p.label << ": " << (kind == MessageKind::Warning ? "warning: " : "")
         << Printable(line) << "\n";
    err_.flush();
}

void ConsoleOutput::DrawBar() {
    if (!progressBar_)
        return;
    std::vector<ProgressView> views;
    views.reserve(ports_.size());
    for (const Port& p : ports_) {
        ProgressView v = p.progress.Get();
        v.label = p.label;
        views.push_back(std::move(v));
    }
    const std::string line = RenderProgress(views, width_);
    // RenderProgress returning nothing takes an already drawn bar away instead of leaving it
    // stale.
    if (line.empty()) {
        ClearBar();
        return;
    }
    // The carriage return goes back to the first column and the erase sequence clears whatever a
    // longer earlier bar left; no newline follows, so each draw overwrites the last.
    out_ << '\r' << line << "\x1b[K";
    out_.flush();
    barShown_ = true;
}

void ConsoleOutput::ClearBar() {
    // Nothing is written when no bar is up, so output without a bar never receives these escape
    // sequences.
    if (!barShown_)
        return;
    out_ << "\r\x1b[K";
    out_.flush();
    barShown_ = false;
}

}  // namespace kvqor::cli
