// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Production.h"

#include <filesystem>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "link/PortName.h"
#include "production/ProductionSettings.h"
#include "production/Sha256.h"

namespace kvqor::cli {

namespace fs = std::filesystem;
using namespace production;

namespace {

// What every row of the run names: the image's file and hash, or the job's, and the version.
Result<std::unique_ptr<ProductionLine>> FillLineInfo(const JobRequest& job,
                                                     std::unique_ptr<ProductionLine> line) {
    // With a job file, the image hash is the one the job recorded and only the buffer checksum is
    // computed. Otherwise the firmware file is hashed now, and a file that cannot be read fails
    // the whole setup. Without a file, neither a hash nor a checksum is set.
    const CliOptions& o = job.options;
    line->info.file = o.file;
    line->info.version = std::string(CliVersion());
    if (job.origin) {
        // The image the job holds: its firmware file is not read again.
        line->info.job = job.origin->file;
        line->info.jobSha256 = job.origin->sha256;
        if (!o.file.empty()) {
            line->info.checksum = job.workspace.Buffer_Sum();
            line->info.fileSha256 = job.origin->imageSha256;
        }
    } else if (!o.file.empty()) {
        Result<PassImage> image = PassImageOf(o.file, job.workspace);
        if (!image)
            return image.Failure();
        line->info.fileSha256 = std::move(image->fileSha256);
        line->info.checksum = std::move(image->checksum);
    }
    return line;
}

}  // namespace

Result<SerialField> SerialFieldOf(const JobRequest& job) {
    return SerialFieldFor(job.options.serial, TargetOf(job.workspace));
}

// Returns a null pointer, not an error, when neither --serial nor --db was given. That lets
// callers treat "no production" as success.
Result<std::unique_ptr<ProductionLine>> SetUpProduction(const JobRequest& job, StateLockWait lockWait) {
    const CliOptions& o = job.options;
    if (o.serial.empty() && o.dbPath.empty())
        return std::unique_ptr<ProductionLine>();
    // A connection string libpq cannot read is refused before any file is opened or created.
    if (!o.central.empty()) {
        // Checked ahead of SetUpLine so a bad --central string stops the run before any state file
        // or database is opened or created.
        if (const auto readable = MaskedConnInfo(o.central); !readable)
            return Error{"--central: " + readable.Failure().message, readable.Failure().code};
    }
    const ProductionSettings settings{o.serial, o.serialState, o.serialPool, o.serialLease, o.serialOverCode,
                                      o.dbPath, o.central,     o.station,    o.operatorName};
    SetUpOptions options;
    options.lockWait = std::move(lockWait);
    options.overCodeHint = "; --serial-over-code puts it there all the same";
    auto line = SetUpLine(settings, TargetOf(job.workspace), options);
    if (!line)
        return line.Failure();
    return FillLineInfo(job, std::move(*line));
}

// Pairs the SHA-256 of the bytes on disk now with the workspace's own checksum. A read failure
// keeps its error code and names the file in its message.
Result<PassImage> PassImageOf(const std::string& file, const Workspace& workspace) {
    auto digest = Sha256OfFile(file);
    if (!digest)
        return Error{"cannot read " + file + ": " + digest.Failure().message, digest.Failure().code};
    return PassImage{std::move(*digest), workspace.Buffer_Sum()};
}

// The simulator has no device node, so it gets no id. The port's path is resolved through its
// links and compared with each resolved entry of /dev/serial/by-id, and the first entry that lands
// on the same node is returned. A missing directory, or a port path that cannot be resolved, gives
// an empty id.
std::string PortIdOf(const std::string& port, bool isSimulator) {
    if (isSimulator)
        return {};
    std::error_code ec;
    const fs::path target = fs::canonical(SystemPortPath(port), ec);
    if (ec)
        return {};
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
        // An entry whose link cannot be resolved is skipped instead of ending the search.
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == target && !linkError)
            return entry.path().string();
    }
    return {};
}

}  // namespace kvqor::cli
