// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FuseRun.h"

#include "cli/TerminalFuseView.h"
#include "fuse/FuseControl.h"

namespace kvqor::cli {

struct FuseRun::Window {
    // The view is declared before the control, so it is built first and the control is handed a
    // finished view; swapping the members would hand it one not yet constructed.
    Window(Link& link, std::string_view curName, std::string_view curCode) : control(link, view) {
        // The part is set before Open can run the window's reads.
        control.SetPart(curName, curCode);
    }
    TerminalFuseView view;
    FuseControl control;
};

FuseRun::FuseRun(Link& link, std::string_view curName, std::string_view curCode)
    : window_(std::make_unique<Window>(link, curName, curCode)) {}

// Defined here, where Window is complete, so the unique_ptr can destroy it.
FuseRun::~FuseRun() = default;

void FuseRun::Open() {
    window_->control.FormActivate();
}

bool FuseRun::Write(int fuse1, int fuse2) {
    // A negative value leaves that radio group as it is.
    if (fuse1 >= 0)
        window_->view.SetRadioIndex(FuseRadio::Fuse1, fuse1);
    if (fuse2 >= 0)
        window_->view.SetRadioIndex(FuseRadio::Fuse2, fuse2);
    window_->control.StartFuseClick();
    // Success is judged only by the view's result text after StartFuseClick returns, compared with
    // kProgramFuseComplete.
    return window_->view.FuseResult() == kProgramFuseComplete;
}

void FuseRun::Close() {
    window_->control.FormClose();
}

bool FuseRun::Busy() const {
    return window_->control.Busy();
}

void FuseRun::Cancle() {
    window_->control.CancleFuseClick();
}

bool FuseRun::ReadsPassed() const {
    return !window_->view.AnyReadFailed();
}

std::vector<std::string> FuseRun::Lines() const {
    return window_->view.Lines();
}

}  // namespace kvqor::cli
