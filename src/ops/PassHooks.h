// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the run cycle tells about each pass to whoever keeps production data (serial numbers, the
// pass record). Set on a Session; without one the run cycle behaves as it always did.

#include <cstdint>
#include <string>

#include "device/Workspace.h"
#include "ops/Operation.h"

namespace kvqor {

enum class PassResult { Pass, Fail, Stop };

// What a pass that did not pass says about its failure.
struct PassFailure {
    int line = 0;  // the result line of the step that failed
    // The result lines of the pass but those of its passed steps, top to bottom, joined by "; ":
    // the failed step's text (with what the programmer reported) and the abort line under it.
    // Characters outside printable ASCII are shown as '.'.
    std::string report;
};

class PassHooks {
public:
    virtual ~PassHooks() = default;

    // After Run, before the pass shows or sends anything: may change the image this pass programs
    // and compares. False refuses the pass: nothing is sent and the operation ends as Exit ends it.
    virtual bool PassStarting(Operation op, Workspace& workspace) = 0;

    // The run cycle starts sending the image's bytes at [first, first + count) to the programmer
    // (a block of a program or verify step). From here on the chip may carry them, whatever the
    // pass's ending: a programmer writes each block as it takes it in.
    virtual void ImageSending(std::uint32_t first, std::uint32_t count) = 0;

    // The pass is over, its texts shown, before its ending is reported. `failure` is empty for a
    // pass.
    virtual void PassFinished(PassResult result, const PassFailure& failure) = 0;
};

}  // namespace kvqor
