// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalFuseView.h"

#include <algorithm>

#include "fuse/FuseControl.h"

namespace kvqor::cli {

namespace {

// Fuse1 takes slot 0 and every other radio takes slot 1, in radios_ and in labels_ alike.
std::size_t Slot(FuseRadio radio) {
    return radio == FuseRadio::Fuse1 ? 0 : 1;
}

}  // namespace

// history_ keeps each text in the order shown, so AnyReadFailed still sees a failed exchange after
// a later result has replaced result_.
void TerminalFuseView::SetFuseResult(std::string_view text) {
    result_ = text;
    history_.emplace_back(text);
}

// Lines pairs fields_[i] with the i-th name, so the field's enum value picks the row its text is
// shown on.
void TerminalFuseView::SetField(FuseField field, std::string_view text) {
    fields_[static_cast<std::size_t>(field)] = text;
}

int TerminalFuseView::RadioIndex(FuseRadio radio) const {
    return radios_[Slot(radio)];
}

void TerminalFuseView::SetRadioIndex(FuseRadio radio, int index) {
    radios_[Slot(radio)] = index;
}

void TerminalFuseView::SetFuseBitLabel(FuseRadio radio, std::string_view text) {
    labels_[Slot(radio)] = text;
}

// Only exact matches with the read time-out and error texts of fuses and locks, or
// kCanNotReadFuse, count as failures.
bool TerminalFuseView::AnyReadFailed() const {
    return std::any_of(history_.begin(), history_.end(), [](const std::string& t) {
        return t == kReadFuseTexts.timeOut || t == kReadFuseTexts.error || t == kReadLockTexts.timeOut ||
               t == kReadLockTexts.error || t == kCanNotReadFuse;
    });
}

std::vector<std::string> TerminalFuseView::Lines() const {
    const std::array<std::string, 5> names{labels_[0], labels_[1], "Lock Bit1", "Lock Bit2", "Lock Bit3"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string line = names[i];
        // Labels are padded to at least 10 characters so the colons line up: "Lock Bit1" (9)
        // becomes "Lock Bit1 " and then "Lock Bit1  :". A longer label is kept whole.
        line.resize(std::max<std::size_t>(line.size(), 10), ' ');
        line += " :";
        // An empty field leaves the line ending in " :".
        if (!fields_[i].empty())
            line += " " + fields_[i];
        lines.push_back(line);
    }
    if (!result_.empty())
        lines.push_back(result_);
    return lines;
}

}  // namespace kvqor::cli
