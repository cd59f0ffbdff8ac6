// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run leaves behind: each pass as the window showed it, each port's outcome, and the forms
// they are written in (the terminal's text, JSON, a CSV row of the pass log).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/ExitStatus.h"
#include "cli/Json.h"
#include "ops/Texts.h"

namespace kvqor::cli {

// One pass of a device operation, or one fuse exchange, as it ended.
struct PassRecord {
    std::vector<std::string> lines;  // the result lines that hold text, top to bottom
    bool passed = false;
    bool counted = true;  // the run cycle counted it (the fuse window counts nothing)
    std::uint8_t passTotal = 0;
    std::uint8_t failTotal = 0;
    std::string checksum;                 // "Checksum" after a passing read (e.g. 4E2AH); empty otherwise
    std::string time;                     // local wall-clock time the pass ended, ISO 8601
    std::optional<std::uint64_t> serial;  // the serial number the pass put into the image
    std::optional<bool> recorded;         // with --db: whether its row is in the pass record
    std::string job;                      // with --job: the job file and its SHA-256
    std::optional<std::int64_t> centralWaiting;  // with --central: rows not yet on the server
};

enum class PortOutcome {
    Ran,          // the programmer was found; the passes tell the rest
    OpenFailed,   // the port could not be opened
    NotFound,     // no programmer answered the identification
    Interrupted,  // stopped by the user before its operation began
    FileChanged,  // with --repeat, stopped before a device because the file changed on disk
};

struct PortResult {
    std::string name;   // as given on the command line
    std::string label;  // what its lines and messages are tagged with
    PortOutcome outcome = PortOutcome::Ran;
    std::string error;     // why it did not run
    std::string biosCode;  // xx/yy/zzzz once found
    std::vector<PassRecord> passes;
    bool expectsPasses = true;    // identify makes none
    std::string savedFile;        // read FILE: where the chip's content went
    std::string saveError;        // read FILE: why the chip's content could not be saved
    std::string imageText;        // read -: the chip's content for standard output
    std::string productionError;  // why the run stopped short of the next chip (--serial, --db)

    // NoProgrammer when the port or the programmer was missing; BadInput when the file changed
    // under the run; Failed when a pass failed, none ran or its result could not be saved or kept
    // in the pass record; else Passed.
    ExitStatus Status() const;
};

// The exit status of several ports: the worst of theirs.
ExitStatus WorstExitStatus(const std::vector<PortResult>& results);

// The central record at the end of a run.
struct CentralStatus {
    std::string server;  // the masked connection string
    std::int64_t sent = 0;
    std::int64_t waiting = 0;  // CentralUploader::kNotCounted when the file could not be counted
    std::string error;         // why rows still wait (or were not counted), when the last attempt failed
};

// "12 waiting", or "waiting not counted" for a pass record that could not be counted.
std::string WaitingText(std::int64_t waiting);
// The count in a JSON report: null when it could not be counted.
Json WaitingJson(std::int64_t waiting);

// The line printed for it: "Central record : 12 sent, 0 waiting".
std::string CentralStatusText(const CentralStatus& status);

// What the job was, for the reports.
struct JobInfo {
    Command command = Command::Devices;
    std::string device;
    std::string file;      // as given
    std::string checksum;  // of the loaded file over the part's range (Buffer_Sum), empty without one
    std::string jobFile;   // with --job: the job file, as given, and its SHA-256
    std::string jobSha256;
    std::optional<CentralStatus> central;  // with --central, at the end of the run
};

// The text a byte string is printed as: kvqor::Printable (ops/Texts.h), as in the buffer viewer,
// so a programmer's odd report can never put control characters on a terminal.
using kvqor::Printable;

// A pass as printed: its lines, the counters (when counted), and the checksum after a read. Every
// line starts with `prefix` (the port's label when several ports run).
std::string PassText(const PassRecord& pass, std::string_view prefix);

// The whole run as one JSON document.
std::string JsonReport(const JobInfo& job, const std::vector<PortResult>& results);

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

// Local wall-clock time now, e.g. 2024-05-01T09:30:12+0200.
std::string WallClockNow();

}  // namespace kvqor::cli
