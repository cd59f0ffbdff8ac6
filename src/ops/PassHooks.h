// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the run cycle tells about each pass to whoever keeps production data (serial numbers, the
// pass record). Set on a Session; without one the run cycle behaves as it always did.

#include "device/Workspace.h"
#include "ops/Operation.h"

namespace kvqor {

enum class PassResult { Pass, Fail, Stop };

class PassHooks {
public:
    virtual ~PassHooks() = default;

    // After Run, before the pass shows or sends anything: may change the image this pass programs
    // and compares. False refuses the pass: nothing is sent and the operation ends as Exit ends it.
    virtual bool PassStarting(Operation op, Workspace& workspace) = 0;

    // The pass is over, its texts shown, before its ending is reported. `failedLine` is the result
    // line of the step that failed (0 for a pass).
    virtual void PassFinished(PassResult result, int failedLine) = 0;
};

}  // namespace kvqor
