// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JobRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/RunFiles.h"
#include "device/Catalogue.h"
#include "device/SafeWrite.h"
#include "link/PortName.h"

namespace kvqor::cli {

namespace {

namespace fs = std::filesystem;

// Lengths must match, because the four-iterator std::equal returns false otherwise; each byte goes
// through unsigned char before std::toupper, which keeps bytes above 127 valid arguments.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// Fuse commands map to the fuse entry, and other device operations map to their operation's entry;
// any other command gives none, so PrepareJob runs no lock-bit check for it.
std::optional<DeviceEntry> EntryOf(Command command) {
    if (IsFuseCommand(command))
        return DeviceEntry::Fuse;
    if (const std::optional<Operation> op = OperationOf(command))
        return InfoOf(*op).entry;
    return std::nullopt;
}

}  // namespace

Result<void> CheckSaveTarget(const std::string& file, bool force) {
    const fs::path path(file);
    std::error_code ec;
    // The error_code overload turns a missing or unreachable path into a status instead of an
    // exception, so the directory and exists tests below just read false.
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status))
        return Error{file + " is a directory", std::make_error_code(std::errc::is_a_directory)};
    if (fs::exists(status) && !force)
        return Error{file + " exists; --force replaces it", std::make_error_code(std::errc::file_exists)};
    // "fw/out.hex" gives the folder "fw"; a bare "out.hex" has an empty parent, so "." stands for
    // the working folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return Error{"cannot save " + file + ": no folder " + folder.string(), ec};
    // The file is written beside its final name and renamed over it, so the folder must take it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Error::FromErrno(errno, "cannot save " + file + ": " + folder.string());
    return {};
}

// An exact name wins; otherwise the first entry in table order that matches ignoring case, so
// "at89c51" finds "AT89C51".
std::optional<std::size_t> FindPart(std::string_view name) {
    if (auto exact = FindDevice(name))
        return exact;
    for (std::size_t i = 0; i < DeviceTable.size(); ++i) {
        if (SameIgnoringCase(DeviceTable[i].DeviceName, name))
            return i;
    }
    return std::nullopt;
}

// Simulators are counted first, because numbering only starts when there are two or more. With
// ports {sim, /dev/ttyUSB0, sim}, slot labels {"", "", "B"} and "sim" simulated, the labels are
// "sim1", PortLabel("/dev/ttyUSB0") and "B"; the third port still took number 2.
std::vector<std::string> PortLabels(const std::vector<std::string>& ports,
                                    const std::vector<std::string>& slotLabels,
                                    const std::function<bool(std::string_view)>& isSimulator) {
    const auto simulators =
        std::count_if(ports.begin(), ports.end(), [&](const std::string& p) { return isSimulator(p); });
    std::vector<std::string> labels;
    int simNumber = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string& p = ports[i];
        // A lone simulator is not numbered and falls through to PortLabel like any other port.
        const bool simulated = simulators > 1 && isSimulator(p);
        // A labelled simulator still takes its number, so the others keep theirs.
        if (simulated)
            ++simNumber;
        if (i < slotLabels.size() && !slotLabels[i].empty()) {
            labels.push_back(slotLabels[i]);
        } else if (simulated) {
            labels.push_back(p + std::to_string(simNumber));
        } else {
            labels.push_back(PortLabel(p));
        }
    }
    return labels;
}

// The steps run in order: the part is selected, the file is loaded into that workspace, then the
// part is checked for the command, followed by the fuses, output files and ports. The first
// failure returns, and nothing has been sent to a programmer by then.
Result<JobRequest> PrepareJob(const CliOptions& options,
                              const std::function<bool(std::string_view)>& isSimulator,
                              const production::JobImage* image) {
    JobRequest job;
    job.options = options;
    job.operation = OperationOf(options.command);
    Workspace& ws = job.workspace;

    if (!options.device.empty()) {
        const auto index = FindPart(options.device);
        if (!index) {
            return Error{"unknown part '" + options.device + "' ('kvqor-cli devices' lists the 14 parts)",
                         {}};
        }
        // Of the notices from selecting the part, only the adapter prompt is kept for the notes;
        // the rest are dropped.
        for (const Notice& n : ws.SelectDeviceChange(static_cast<int>(*index))) {
            if (n.kind == Notice::Kind::AdapterPrompt)
                job.notes.push_back(n.text);
        }
    }

    if (NeedsFile(options.command)) {
        // This value is passed to the file load as refuseOverEnd: true for every file command but
        // Dump. A saved image's load does not take it.
        const bool refuseOverEnd = options.command != Command::Dump;
        // Taken first: a file that changes while it is read counts as changed at the next check.
        if (image == nullptr)
            job.fileStamp = FileStamp::Of(options.file);
        Result<std::vector<std::string>> warnings =
            image != nullptr ? LoadJobImage(ws, *image, options.format)
                             : LoadCleanHexFile(ws, options.file, refuseOverEnd, options.format);
        if (!warnings)
            return warnings.Failure();
        job.notes.insert(job.notes.end(), warnings->begin(), warnings->end());
    }

    // A missing fuse entry and a command shut off by the part's lock bits get different messages.
    if (const auto entry = EntryOf(options.command); entry && !ws.IsEnabled(*entry)) {
        if (*entry == DeviceEntry::Fuse) {
            return Error{"Not Fuse on Device: " + ws.CurName() + " has no fuse bits to read or write", {}};
        }
        return Error{ws.CurName() + " has " + std::to_string(ws.LockBits()) +
                         " lock bits: " + std::string(CommandName(options.command)) + " is not available",
                     {}};
    }
    if (options.command == Command::FuseWrite) {
        if (Result<void> fuses = production::CheckFuseChoices(ws, options.fuse1.has_value()); !fuses)
            return fuses.Failure();
    }
    // Reading to standard output writes no file, so only a named file is checked.
    if (options.command == Command::Read && !options.file.empty() && options.file != kStandardOutput) {
        if (Result<void> target = CheckSaveTarget(options.file, options.force); !target)
            return target.Failure();
    }

    // An unreadable path reads as not a regular file here and passes.
    if (!options.tracePath.empty() && !options.force) {
        std::error_code ec;
        if (fs::is_regular_file(options.tracePath, ec))
            return Error{options.tracePath + " exists; --force replaces it", {}};
    }
    if (Result<void> apart = CheckRunFiles(RunFilesOf(options)); !apart)
        return apart.Failure();

    // The same line opened twice would have two sessions talking over each other.
    std::set<std::string> seen;
    // Simulator names skip both the parse and the duplicate check, so one may be named several
    // times.
    for (const std::string& port : options.ports) {
        if (isSimulator(port))
            continue;
        // A name that cannot name a port is bad input, refused before any port is opened.
        if (const Result<PortAddress> address = ParsePortName(port); !address) {
            // A long name is cut to its first 60 characters plus "..." in the message.
            constexpr std::size_t kShown = 60;
            const std::string shown = port.size() > kShown ? port.substr(0, kShown) + "..." : port;
            return Error{"bad port name '" + shown + "': " + address.Failure().message, {}};
        }
        // Two names giving the same PortKey are refused, even when written differently.
        if (!seen.insert(PortKey(port)).second) {
            return Error{"port " + port + " is named twice", {}};
        }
    }
    // Labels cover every port, simulators included, in command-line order.
    job.labels = PortLabels(options.ports, options.slotLabels, isSimulator);
    return job;
}

}  // namespace kvqor::cli
