// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/CleanLoad.h"

#include <algorithm>
#include <system_error>

#include "link/Hex.h"

namespace kvqor {

namespace {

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

}  // namespace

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

}  // namespace kvqor
