// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Operator mode: what an opened job locks. The windows ask here, and nowhere else decides it: the
// main window's state table, and the line window for its own controls. What it never locks is
// what an operator needs to run the job: Run, Stop, Exit and connecting to the programmer, the
// job's own Device command, the counters, Help and the viewers; in the line window Start,
// acknowledge and include/skip. It guards against mistakes, not against a person who can edit
// the job file.

#include <optional>
#include <string>

#include "device/Workspace.h"

namespace kvqor::app {

// The settings a job fixes.
enum class JobLock {
    Part,                // the part box
    FileActions,         // File > Open, Save, Buffer, Recent Files, and files dropped on the window
    JobFiles,            // File > Open Job, Save Job, Recent Jobs: another job only after leaving
    FuseSettings,        // the fuse window's choices (a fuse-write job fixes them; any other locks Fuse)
    ProductionSettings,  // the Production menu's settings (its viewers stay open)
    DeviceCommand,       // the line window's operation (the Device menu offers the job's own entry only)
    LinePorts,           // the line window's ports: Add, Add all and a tile's remove
};

class OperatorMode {
public:
    // The job `name` (its file's name) is open and runs the Device-menu entry `entry`.
    void Enter(std::string name, DeviceEntry entry) {
        name_ = std::move(name);
        entry_ = entry;
    }
    void Leave() { entry_.reset(); }

    bool Active() const { return entry_.has_value(); }
    const std::string& JobName() const { return name_; }
    // Whether `what` is fixed by the job now.
    bool Locks(JobLock) const { return Active(); }
    // Whether Device-menu entry `entry` may be chosen: the job's own only.
    bool Allows(DeviceEntry entry) const { return !entry_ || *entry_ == entry; }

private:
    std::string name_;
    std::optional<DeviceEntry> entry_;
};

}  // namespace kvqor::app
