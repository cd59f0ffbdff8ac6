// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Production.h"

#include <filesystem>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "link/PortName.h"
#include "production/SerialPool.h"
#include "production/Sha256.h"

namespace kvqor::cli {

namespace fs = std::filesystem;
using namespace production;

Result<SerialField> SerialFieldOf(const JobRequest& job) {
    auto field = ParseSerialField(job.options.serial);
    if (!field)
        return field.Failure();
    if (const auto fits = FieldFitsPart(*field, job.workspace.DeviceEnd()); !fits)
        return Error{fits.Failure().message + " (" + job.workspace.CurName() + ")", fits.Failure().code};
    return field;
}

Result<std::unique_ptr<ProductionLine>> SetUpProduction(const JobRequest& job, StateLockWait lockWait) {
    const CliOptions& o = job.options;
    if (o.serial.empty() && o.dbPath.empty())
        return std::unique_ptr<ProductionLine>();
    // A connection string libpq cannot read is refused before any file is opened or created.
    if (!o.central.empty()) {
        if (const auto readable = MaskedConnInfo(o.central); !readable)
            return Error{"--central: " + readable.Failure().message, readable.Failure().code};
    }
    auto line = std::make_unique<ProductionLine>();
    if (!o.serial.empty()) {
        const auto field = SerialFieldOf(job);
        if (!field)
            return field.Failure();
        if (const auto blank = FieldOverBlank(*field, job.workspace.Buffer.HexBuffer);
            !blank && !o.serialOverCode)
            return Error{blank.Failure().message + "; --serial-over-code puts it there all the same", {}};
        if (!o.serialPool.empty()) {
            // Checked against the pool's definition, and the first lease taken, before any port.
            auto pool = std::make_unique<SerialPool>(*field, o.serialPool, o.central, o.serialLease);
            if (const auto opened = pool->Open(); !opened)
                return opened.Failure();
            line->serial = std::move(pool);
        } else {
            auto numbers = std::make_unique<SerialAllocator>(*field, o.serialState);
            numbers->SetLockWait(lockWait);
            if (const auto opened = numbers->Open(); !opened)
                return opened.Failure();
            // Once the ports run, a wait is not told on its own: it ends the run with its reason.
            lockWait.waiting = nullptr;
            numbers->SetLockWait(lockWait);
            line->serial = std::move(numbers);
        }
    }
    if (!o.dbPath.empty()) {
        line->database = std::make_unique<PassDatabase>();
        if (const auto opened = line->database->Open(o.dbPath); !opened) {
            return Error{"cannot open the pass record " + o.dbPath + ": " + opened.Failure().message,
                         opened.Failure().code};
        }
    }
    if (!o.central.empty()) {
        UploaderSettings settings;
        settings.conninfo = o.central;
        settings.dbPath = o.dbPath;
        line->uploader = std::make_unique<CentralUploader>(settings);
        if (const auto started = line->uploader->Start(); !started) {
            return Error{"cannot open the pass record " + o.dbPath + ": " + started.Failure().message,
                         started.Failure().code};
        }
    }
    line->info.station = o.station.empty() ? HostName() : o.station;
    line->info.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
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

Result<PassImage> PassImageOf(const std::string& file, const Workspace& workspace) {
    auto digest = Sha256OfFile(file);
    if (!digest)
        return Error{"cannot read " + file + ": " + digest.Failure().message, digest.Failure().code};
    return PassImage{std::move(*digest), workspace.Buffer_Sum()};
}

std::string PortIdOf(const std::string& port, bool isSimulator) {
    if (isSimulator)
        return {};
    std::error_code ec;
    const fs::path target = fs::canonical(SystemPortPath(port), ec);
    if (ec)
        return {};
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == target && !linkError)
            return entry.path().string();
    }
    return {};
}

}  // namespace kvqor::cli
