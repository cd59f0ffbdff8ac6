// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One programmer's share of a run, on its port's thread: open line, identification, then the
// command:
//   - a device operation runs pass after pass: each pass's ending is filed (log, console, pass
//     record), and the console says whether the next pass or the end follows; with --repeat a
//     failed pass is followed by the same operation started afresh when the operator asks for
//     the next device;
//   - fuse-read opens the fuse window (its reads run); fuse-write opens it, sets the radio groups
//     and presses Write.
// Ctrl-C reaches it through Interrupt() (Stop during a pass, Cancle during a fuse exchange),
// SIGTERM through Terminate().

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/JobRequest.h"
#include "cli/PassLog.h"
#include "cli/PortBackend.h"
#include "cli/PortDisplay.h"
#include "cli/Report.h"
#include "cli/TraceLog.h"
#include "ops/Session.h"
#include "production/ProductionLine.h"

namespace kvqor::cli {

class FuseRun;

// What every port of a run shares.
struct RunShared {
    const JobRequest& job;
    JobInfo info;
    Console& console;
    PassLog* log = nullptr;  // nullptr without --log
    TraceLog* trace = nullptr;
    production::ProductionLine* production = nullptr;  // with --serial or --db
    std::vector<std::string> portIds;                  // with production: one per port
};

class PortJob {
public:
    PortJob(RunShared& shared, std::size_t index, PortBackend& backend);
    PortJob(const PortJob&) = delete;
    PortJob& operator=(const PortJob&) = delete;

    // Runs the whole job; returns when it is over.
    PortResult Run();

    // On the port's thread (posted by the console).
    void Interrupt();
    void Terminate();
    void StopConfirmed();

private:
    void RunSteps();
    // The operation's passes: each one filed, then the next decided.
    void RunCycle();
    void RunFuse();
    // Files a pass of the run cycle (the report, the read saved) and says what follows it.
    NextPass FilePass(bool passed);
    // Files the pass: the log row, the console (which may wait for the operator).
    NextPass Report(PassRecord record);
    void WriteLogRow(const PassRecord& record);
    void SaveRead();
    // Production cannot go on (a number not taken, a pass not recorded): say so once.
    bool ProductionStopped();
    // With --repeat: whether the buffer may go to the next device, the file checked on disk
    // first and handled as --on-change says.
    bool FileStillUsable();

    RunShared& shared_;
    std::size_t index_;
    PortBackend& backend_;
    PortDisplay display_;
    Session session_;
    std::optional<production::PassTracker> tracker_;  // with production data
    FuseRun* fuse_ = nullptr;                         // while the fuse window is open
    PortResult result_;
    bool interrupted_ = false;
    FileStamp fileStamp_;  // the file as this port's buffer holds it
};

}  // namespace kvqor::cli
