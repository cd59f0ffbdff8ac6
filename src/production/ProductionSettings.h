// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line's serial numbers and pass record set up from the settings both front ends know (the
// command line's options, the window's Production menu, a job of either), checked before anything
// is sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/Workspace.h"
#include "production/ProductionLine.h"
#include "production/SerialAllocator.h"
#include "production/SerialPool.h"

namespace kvqor::production {

struct ProductionSettings {
    std::string serial;       // the serial-number field as written ("7F0h,1000"); empty: none
    std::string serialState;  // the file that keeps the next number; empty: kept in memory
    std::string serialPool;   // the server's pool the numbers come from instead; empty: none
    unsigned serialLease = SerialPool::kDefaultLease;
    bool serialOverCode = false;  // the number may lie over bytes the image uses
    std::string database;         // the pass record; empty: none
    std::string central;          // the line's server the record goes to; empty: none
    std::string station;          // empty: the host's name
    std::string operatorName;     // empty: the login name
};

// What the numbers go into: the part, and the image the field must keep off unless allowed.
struct LineTarget {
    std::uint32_t deviceEnd = 0;
    std::string part;
    const HexImage* image = nullptr;  // nothing to keep off
};
// The part and the image `workspace` holds.
LineTarget TargetOf(const Workspace& workspace);

struct SetUpOptions {
    // Bounds the waits for the serial state file's lock; a wait that reaches it fails with
    // std::errc::timed_out.
    StateLockWait lockWait;
    // The highest number already put on a chip by this program: a state file's numbers start
    // past it, and one that would hand it out again is refused.
    std::optional<std::uint64_t> takenUpTo;
    // Added to the refusal of a field over the image's code: how the front end allows it.
    std::string overCodeHint;
};

// The field `text` names, checked against the part.
Result<SerialField> SerialFieldFor(const std::string& text, const LineTarget& target);

// The state file's numbers for `field`, starting past `takenUpTo`; not opened yet.
std::unique_ptr<SerialAllocator> NumbersFrom(const SerialField& field, const std::string& statePath,
                                             std::optional<std::uint64_t> takenUpTo);

// The serial numbers `settings` ask for, opened (a pool's first lease taken); their field checked
// against the part and, unless serialOverCode, kept off the image's code.
Result<std::unique_ptr<SerialNumbers>> SetUpSerial(const ProductionSettings& settings,
                                                   const LineTarget& target,
                                                   const SetUpOptions& options = {});

// The pass record at `path`, opened (made when it does not exist).
Result<std::unique_ptr<PassDatabase>> OpenPassRecord(const std::string& path);

// The uploader that sends the pass record at `dbPath` to the server `conninfo`, started.
Result<std::unique_ptr<CentralUploader>> StartUploader(const std::string& conninfo,
                                                       const std::string& dbPath);

// Names the station and the operator every row names: those given, or the host's and the
// user's where a name is left empty.
void NameStation(LineInfo& info, const std::string& station, const std::string& operatorName);

// The whole line: serial numbers, pass record and uploader as asked for, and the station and
// operator every row names. Nothing asked gives a line with none of them. The image's file, its
// hash and the program's version are the caller's to add.
Result<std::unique_ptr<ProductionLine>> SetUpLine(const ProductionSettings& settings,
                                                  const LineTarget& target, const SetUpOptions& options = {});

}  // namespace kvqor::production
