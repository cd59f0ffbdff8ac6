// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The requests through which buttons reach a running operation or exchange. The buttons, the waits
// of the link and the run cycle each say what happened (Run pressed, the stop question answered,
// the operation over); the flags behind it are read and written here only. Everything runs on the
// one thread that runs the operation and handles the buttons.

namespace kvqor {

class RunFlags {
public:
    // --- the buttons
    // Run pressed: the waiting operation may make one pass.
    void RequestRun() { run_ = true; }
    // Exit pressed between passes (or the pass record failed): the operation is to end.
    void RequestExit() { exit_ = true; }
    // Stop pressed during a transfer: the next wait asks the stop question.
    void RequestStop() { stop_ = true; }
    // The window is closing under a running exchange: every wait for a reply ends at once as a
    // confirmed stop does, without asking. Sends still go out, so the closing CAN reaches the
    // programmer. Holds until the operation is over or ForceServed().
    void Force() { force_ = true; }

    // --- the waits
    // A stop is waiting to be handled: a wait must not sleep before it asks (or, forced, ends).
    bool StopPending() const { return stop_ || force_; }
    // Takes a Stop press to ask about; false when there is none.
    bool TakeStop() {
        if (!stop_)
            return false;
        stop_ = false;
        return true;
    }
    // The answer to the stop question: Yes ends the operation, No lets it go on.
    void AnswerStop(bool confirmed) { exit_ = confirmed; }
    // A wait ended by a forced stop: it counts as a confirmed one.
    void ConfirmForcedStop() {
        stop_ = false;
        exit_ = true;
    }
    // An abort has been sent: a Stop pressed during the failed exchange has nothing left to stop.
    void StopHandled() { stop_ = false; }

    // --- the run cycle and the exchanges
    bool RunRequested() const { return run_; }
    bool ExitRequested() const { return exit_; }
    bool StopRequested() const { return stop_; }
    bool Forced() const { return force_; }
    // The operation is to end after this pass: an exit or a forced stop.
    bool EndRequested() const { return exit_ || force_; }
    // The pass that Run asked for has started its ending; the next pass waits for Run again.
    void RunServed() { run_ = false; }
    // A fuse exchange or window starts (or closes) with no stop and no exit pending.
    void ResetForExchange() {
        stop_ = false;
        exit_ = false;
    }
    // An operation starts waiting for Run with no request left over from before.
    void ResetForOperation() {
        run_ = false;
        ResetForExchange();
    }
    // The operation is over (ended, failed or stopped): nothing is pending, not even a force.
    void OperationOver() {
        ResetForOperation();
        force_ = false;
    }
    // A close that cut an identification short has been served.
    void ForceServed() { force_ = false; }

private:
    bool run_ = false;
    bool exit_ = false;
    bool stop_ = false;
    bool force_ = false;
};

}  // namespace kvqor
