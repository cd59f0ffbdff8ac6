// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JobRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "device/Catalogue.h"
#include "device/FuseLayout.h"
#include "link/Hex.h"
#include "link/PortName.h"

namespace kvqor::cli {

namespace {

namespace fs = std::filesystem;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// Why a file that the workspace could not open cannot be opened.
// The system's reason in the words the command line has always used.
std::string OpenFailure(std::error_code reason) {
    if (reason == std::errc::is_a_directory)
        return "is a directory";
    return reason.message();
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::optional<DeviceEntry> EntryOf(Command command) {
    if (IsFuseCommand(command))
        return DeviceEntry::Fuse;
    if (const std::optional<Operation> op = OperationOf(command))
        return InfoOf(*op).entry;
    return std::nullopt;
}

// Where 'read FILE' will write: refused now rather than after the chip was read.
bool CheckSaveTarget(const std::string& file, bool force, std::string& error) {
    const fs::path path(file);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        error = file + " is a directory";
        return false;
    }
    if (fs::exists(status) && !force) {
        error = file + " exists; --force replaces it";
        return false;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        error = "cannot save " + file + ": no folder " + folder.string();
        return false;
    }
    // The file is written beside its final name and renamed over it, so the folder must take it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot save " + file + ": " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CheckFuseChoices(const CliOptions& o, const Workspace& ws, std::string& error) {
    const FuseLayout* layout = FindFuseLayout(ws.CurCode());
    const FuseNameList* names = FindFuseNameList(ws.CurName());
    if (layout == nullptr || names == nullptr)
        return true;  // refused as a part without fuses already
    const bool usesFuse1 = std::any_of(layout->writeBits.begin(), layout->writeBits.end(),
                                       [](const FuseWriteBit& b) { return b.radio == FuseRadio::Fuse1; });
    const std::string caption(names->fuse1Caption);
    if (usesFuse1 && !o.fuse1) {
        error = "fuse-write on " + ws.CurName() + " needs --fuse1 enable|disable (" + caption + ")";
        return false;
    }
    if (!usesFuse1 && o.fuse1) {
        error = ws.CurName() + " cannot have fuse 1 (" + caption + ") written: leave out --fuse1";
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::size_t> FindPart(std::string_view name) {
    if (auto exact = FindDevice(name))
        return exact;
    for (std::size_t i = 0; i < DeviceTable.size(); ++i) {
        if (SameIgnoringCase(DeviceTable[i].DeviceName, name))
            return i;
    }
    return std::nullopt;
}

Result<std::vector<std::string>> LoadCleanHexFile(Workspace& workspace, const std::string& path,
                                                  bool refuseOverEnd, std::optional<ImageFormat> format) {
    std::vector<std::string> warnings;
    const LoadReport report = workspace.OpenImageFile(path, BareFileName(path), format);
    switch (report.outcome) {
        case LoadOutcome::OpenFailed:
            return Error{std::string(kOpenFileError) + " " + path + ": " + OpenFailure(report.failure.code),
                         report.failure.code};
        case LoadOutcome::Refused: {
            // "Format ELF...Error: /path/x.elf: truncated: ..."
            std::string text = report.failure.message;
            return Error{text.replace(text.find('\n'), 1, ": "), report.failure.code};
        }
        case LoadOutcome::ReadFailed:
            return Error{OneLine(report.failure.message), report.failure.code};
        case LoadOutcome::Stopped:
            return Error{OneLine(report.notices.front().text) + ": " + path + " line " +
                             std::to_string(report.stopLine),
                         {}};
        case LoadOutcome::Loaded:
            break;
    }
    if (report.shortRecords > 0) {
        return Error{ShortRecordsText(report.shortRecords) + ": " + path + " line " +
                         std::to_string(report.firstShortLine),
                     {}};
    }
    // A record whose checksum is wrong was damaged on its way: programming it would put the damage
    // into the chip.
    if (report.badChecksums > 0) {
        return Error{BadChecksumText(report.badChecksums) + ": " + path + " line " +
                         std::to_string(report.firstBadLine),
                     {}};
    }
    if (workspace.Buffer_End().empty()) {
        return Error{path + " holds no data records", {}};
    }
    if (!report.leftOut.empty())
        warnings.push_back(report.leftOut + ": " + path);
    if (report.noEndRecord)
        warnings.push_back(std::string(kNoEndRecord) + ": " + path);
    for (const Notice& n : report.notices) {
        if (n.text != kBufferOverEnd)
            continue;
        // By the highest byte: Buffer_End names the last record in file order, which may lie lower.
        const std::string detail = n.text + ": " + path + " ends at " +
                                   HexWordToStr4H(workspace.Buffer.DataEnd()) + ", " + workspace.CurName() +
                                   " at " + workspace.Device_End();
        if (refuseOverEnd) {
            // The data beyond the part's end would be left out without a word, and verify would
            // still pass on the rest.
            return Error{detail, {}};
        }
        warnings.push_back(detail);
    }
    return warnings;
}

std::vector<std::string> PortLabels(const std::vector<std::string>& ports,
                                    const std::function<bool(std::string_view)>& isSimulator) {
    const auto simulators =
        std::count_if(ports.begin(), ports.end(), [&](const std::string& p) { return isSimulator(p); });
    std::vector<std::string> labels;
    int simNumber = 0;
    for (const std::string& p : ports) {
        if (simulators > 1 && isSimulator(p)) {
            labels.push_back(p + std::to_string(++simNumber));
        } else {
            labels.push_back(PortLabel(p));
        }
    }
    return labels;
}

Result<JobRequest> PrepareJob(const CliOptions& options,
                              const std::function<bool(std::string_view)>& isSimulator) {
    std::string error;
    const auto refuse = [&error] { return Error{std::move(error), {}}; };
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
        for (const Notice& n : ws.SelectDeviceChange(static_cast<int>(*index))) {
            if (n.kind == Notice::Kind::AdapterPrompt)
                job.notes.push_back(n.text);
        }
    }

    if (NeedsFile(options.command)) {
        const bool refuseOverEnd = options.command != Command::Dump;
        // Taken first: a file that changes while it is read counts as changed at the next check.
        job.fileStamp = FileStamp::Of(options.file);
        Result<std::vector<std::string>> warnings =
            LoadCleanHexFile(ws, options.file, refuseOverEnd, options.format);
        if (!warnings)
            return warnings.Failure();
        job.notes.insert(job.notes.end(), warnings->begin(), warnings->end());
    }

    if (const auto entry = EntryOf(options.command); entry && !ws.IsEnabled(*entry)) {
        if (*entry == DeviceEntry::Fuse) {
            return Error{"Not Fuse on Device: " + ws.CurName() + " has no fuse bits to read or write", {}};
        }
        return Error{ws.CurName() + " has " + std::to_string(ws.LockBits()) +
                         " lock bits: " + std::string(CommandName(options.command)) + " is not available",
                     {}};
    }
    if (options.command == Command::FuseWrite && !CheckFuseChoices(options, ws, error))
        return refuse();
    if (options.command == Command::Read && !options.file.empty() && options.file != kStandardOutput &&
        !CheckSaveTarget(options.file, options.force, error))
        return refuse();

    // The same line opened twice would have two sessions talking over each other.
    std::set<std::string> seen;
    for (const std::string& port : options.ports) {
        if (isSimulator(port))
            continue;
        if (!seen.insert(PortKey(port)).second) {
            return Error{"port " + port + " is named twice", {}};
        }
    }
    job.labels = PortLabels(options.ports, isSimulator);
    return job;
}

}  // namespace kvqor::cli
