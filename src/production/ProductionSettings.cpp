// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/ProductionSettings.h"

namespace kvqor::production {

LineTarget TargetOf(const Workspace& workspace) {
    // The image pointer points into the workspace's buffer, so the target is valid only while that
    // workspace lives.
    return {workspace.DeviceEnd(), workspace.CurName(), &workspace.Buffer.HexBuffer};
}

Result<SerialField> SerialFieldFor(const std::string& text, const LineTarget& target) {
    auto field = ParseSerialField(text);
    if (!field)
        return field.Failure();
    if (const auto fits = FieldFitsPart(*field, target.deviceEnd); !fits)
        return Error{fits.Failure().message + " (" + target.part + ")", fits.Failure().code};
    return field;
}

std::unique_ptr<SerialAllocator> NumbersFrom(const SerialField& field, const std::string& statePath,
                                             std::optional<std::uint64_t> takenUpTo) {
    // Numbers already on chips are never handed out again: a new file, or a new field kept in
    // memory, starts after them.
    SerialField from = field;
    // For example, a field from 1000 with step 1 and takenUpTo 1041 starts at 1042. A field that
    // already starts past 1041 is kept as written.
    if (takenUpTo && from.first <= *takenUpTo)
        from.first = *takenUpTo + from.step;
    return std::make_unique<SerialAllocator>(from, statePath);
}

namespace {

Result<std::unique_ptr<SerialNumbers>> OpenStateFile(const ProductionSettings& settings,
                                                     const SerialField& field, const SetUpOptions& options) {
    auto numbers = NumbersFrom(field, settings.serialState, options.takenUpTo);
    StateLockWait lockWait = options.lockWait;
    // The caller's lock wait, including its waiting callback, applies while the file is being
    // opened.
    numbers->SetLockWait(lockWait);
    if (const auto opened = numbers->Open(); !opened)
        return opened.Failure();
    // The state file's next number may lie behind the chips already made. A file at 1030 with
    // takenUpTo 1041 is refused rather than allowed to hand out 1030 again.
    if (const std::uint64_t next = numbers->Peek(); options.takenUpTo && next <= *options.takenUpTo) {
        return Error{"the serial numbers would go back to " + std::to_string(next) + ": numbers up to " +
                         std::to_string(*options.takenUpTo) + " were used since the window started" +
                         (settings.serialState.empty() ? std::string() : " (" + settings.serialState + ")"),
                     {}};
    }
    // Once the ports run, a wait is not told on its own: it ends the run with its reason.
    lockWait.waiting = nullptr;
    numbers->SetLockWait(lockWait);
    return std::unique_ptr<SerialNumbers>(std::move(numbers));
}

}  // namespace

Result<std::unique_ptr<SerialNumbers>> SetUpSerial(const ProductionSettings& settings,
                                                   const LineTarget& target, const SetUpOptions& options) {
    const auto field = SerialFieldFor(settings.serial, target);
    if (!field)
        return field.Failure();
    if (target.image && !settings.serialOverCode) {
        // Unless serialOverCode allows it, a field over bytes the image uses is refused, and the
        // front end's hint on how to allow it is added to the message.
        if (const auto blank = FieldOverBlank(*field, *target.image); !blank)
            return Error{blank.Failure().message + options.overCodeHint, blank.Failure().code};
    }
    // Without a pool, the numbers come from the state file, or from memory when its path is empty.
    if (settings.serialPool.empty())
        return OpenStateFile(settings, *field, options);
    // Checked against the pool's definition, and the first lease taken, before any port.
    auto pool =
        std::make_unique<SerialPool>(*field, settings.serialPool, settings.central, settings.serialLease);
    // Opening takes the first lease, so a pool that refuses stops setup before any port runs.
    if (const auto opened = pool->Open(); !opened)
        return opened.Failure();
    return std::unique_ptr<SerialNumbers>(std::move(pool));
}

Result<std::unique_ptr<PassDatabase>> OpenPassRecord(const std::string& path) {
    auto database = std::make_unique<PassDatabase>();
    // The message names the file, and the error code is kept.
    if (const auto opened = database->Open(path); !opened)
        return Error{"cannot open the pass record " + path + ": " + opened.Failure().message,
                     opened.Failure().code};
    return database;
}

Result<std::unique_ptr<CentralUploader>> StartUploader(const std::string& conninfo,
                                                       const std::string& dbPath) {
    UploaderSettings settings;
    settings.conninfo = conninfo;
    settings.dbPath = dbPath;
    auto uploader = std::make_unique<CentralUploader>(settings);
    // An uploader that does not start is returned as the failure, and the unstarted object is
    // dropped.
    if (const auto started = uploader->Start(); !started)
        return started.Failure();
    return uploader;
}

Result<std::unique_ptr<ProductionLine>> SetUpLine(const ProductionSettings& settings,
                                                  const LineTarget& target, const SetUpOptions& options) {
    auto line = std::make_unique<ProductionLine>();
    // The parts are set up in this order: serial numbers, pass record, uploader. The first failure
    // returns, and the parts already made are destroyed with `line`.
    if (!settings.serial.empty()) {
        auto serial = SetUpSerial(settings, target, options);
        if (!serial)
            return serial.Failure();
        line->serial = std::move(*serial);
    }
    if (!settings.database.empty()) {
        auto database = OpenPassRecord(settings.database);
        if (!database)
            return database.Failure();
        line->database = std::move(*database);
    }
    if (!settings.central.empty()) {
        // The uploader is given the same pass record path that the line writes to.
        auto uploader = StartUploader(settings.central, settings.database);
        if (!uploader) {
            // A failure to start the uploader is reported as a failure to open the pass record
            // named by settings.database.
            return Error{
                "cannot open the pass record " + settings.database + ": " + uploader.Failure().message,
                uploader.Failure().code};
        }
        line->uploader = std::move(*uploader);
    }
    // The names are filled in only once every part is set up.
    NameStation(line->info, settings.station, settings.operatorName);
    return line;
}

void NameStation(LineInfo& info, const std::string& station, const std::string& operatorName) {
    // An empty station or operator name is replaced by the host or login name; a name that is
    // given is kept as it is.
    info.station = station.empty() ? HostName() : station;
    info.operatorName = operatorName.empty() ? LoginName() : operatorName;
}

}  // namespace kvqor::production
