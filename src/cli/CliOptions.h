// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of kvqor-cli: what the user asked for, before anything is checked against the
// catalogue or the file system.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/ImageFile.h"
#include "link/Result.h"
#include "ops/Operation.h"
#include "options/OptionTable.h"

namespace kvqor::cli {

enum class Command {
    Devices,
    Identify,
    Erase,
    Blank,
    Program,
    Verify,
    Read,
    Lock1,
    Lock2,
    Lock3,
    Auto,
    FuseRead,
    FuseWrite,
    Dump,
    History,
    Sync,
};

// The command as typed ("fuse-read"), and back.
std::string_view CommandName(Command command);
std::optional<Command> CommandFromName(std::string_view name);

// The device operation a command runs in the run cycle; empty for the others.
std::optional<Operation> OperationOf(Command command);

// What a command does with a port, a part and a file.
bool NeedsPort(Command command);
bool NeedsDevice(Command command);
bool NeedsFile(Command command);      // program, verify, auto, dump
bool TakesFile(Command command);      // those, and read (optional)
bool IsFuseCommand(Command command);  // fuse-read, fuse-write

// A fuse value on the command line: enable (programmed, radio index 0) or disable (erased, 1).
enum class FuseChoice { Enable, Disable };

// With --repeat, what to do when the file changed on disk since it was loaded: stop the run
// (the default), load it again, or keep the image loaded at the start.
enum class OnChange { Stop, Reload, Keep };

struct CliOptions {
    bool help = false;
    bool version = false;
    Command command = Command::Devices;
    std::string file;
    std::vector<std::string> ports;
    // --slot-label: the names the ports are reported under, paired with `ports` by order; a port
    // past the last label, or given "" by a job, keeps its own name.
    std::vector<std::string> slotLabels;
    std::string device;
    bool repeat = false;
    bool json = false;
    bool force = false;
    std::string logPath;
    std::string tracePath;
    std::optional<FuseChoice> fuse1;
    std::optional<FuseChoice> fuse2;
    std::optional<ImageFormat> format;  // --format: how FILE is read or written, instead of by its name
    // Production: the serial number field (ADDRESS,FIRST,...) or, for history, the number to show;
    // the file that keeps the next number; the pass record and history's filters.
    std::string serial;
    std::string serialState;
    std::string serialPool;  // the server's pool the numbers come from instead of serialState
    unsigned serialLease = 10;
    bool serialOverCode = false;  // the field may lie over bytes the image uses
    std::string dbPath;
    std::string since;
    std::string result;
    bool csv = false;
    bool summary = false;
    std::optional<OnChange> onChange;
    // Jobs: --save-job writes the job this command line would run, --job runs a saved one.
    std::string saveJob;
    std::string jobPath;
    std::string jobNote;
    std::string jobPasswordFile;
    // Every option as given, by its long name, with its value (empty for a flag), in order.
    std::vector<std::pair<std::string, std::string>> given;
    // The line's central record: the connection string, who and where, and how long the end of a
    // run waits for the outbox to empty.
    std::string central;
    std::string station;
    std::string operatorName;
    double centralWait = 5.0;
};

// 'read -': the chip's content goes to standard output.
inline constexpr std::string_view kStandardOutput = "-";

// Parses the arguments after the program name. Options may come before or after the command;
// "--name=value" and "-p value" forms are both taken; "--" ends the options. A usage error says
// what is wrong, naming the option or word.
Result<CliOptions> ParseCommandLine(const std::vector<std::string>& args);

// A slot's label is one line of printable text, from the command line or from a job.
Result<void> CheckSlotLabel(std::string_view label);

// Every option, its value and its help: what the parser takes and the usage lists.
std::span<const options::Option<CliOptions>> CliOptionTable();

// The text --help prints.
std::string UsageText();

}  // namespace kvqor::cli
