// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "cli/CliOptions.h"
#include "cli/History.h"
#include "cli/JobFile.h"
#include "cli/JobRequest.h"
#include "cli/Json.h"
#include "cli/PassLog.h"
#include "cli/PortJob.h"
#include "cli/Production.h"
#include "cli/Report.h"
#include "cli/TraceLog.h"
#include "device/Catalogue.h"
#include "device/FuseLayout.h"
#include "link/Hex.h"

namespace kvqor::cli {

namespace {

// The operations ran, but a record of them (standard output, --log, --trace) could not be written:
// the same status as a read whose file could not be saved.
constexpr ExitStatus kRecordLost = ExitStatus::Failed;
// A resource another process holds, as a port in use is.
constexpr ExitStatus kPortStatus = ExitStatus::NoProgrammer;

ExitStatus UsageError(CliEnvironment& env, const std::string& why) {
    env.Err() << "kvqor-cli: " << why << "\nTry 'kvqor-cli --help'.\n";
    return ExitStatus::BadInput;
}

ExitStatus InputError(CliEnvironment& env, const std::string& why) {
    env.Err() << "kvqor-cli: " << why << "\n";
    return ExitStatus::BadInput;
}

ExitStatus PrintDevices(CliEnvironment& env, bool json) {
    std::ostream& out = env.Out();
    if (json) {
        Json devices = Json::array();
        for (const StructureDevice& d : DeviceTable) {
            Json device;
            device["name"] = JsonText(d.DeviceName);
            device["algorithm"] = JsonText(d.DeviceAlgo);
            device["vpp"] = JsonText(d.DeviceVpp);
            device["signature"] = JsonText(d.DeviceSignature);
            device["end"] = JsonText(std::string(d.DeviceEnd) + "H");
            device["lockBits"] = HexStr4ToWord(d.DeviceLockBits);
            device["code"] = JsonText(d.DeviceCode);
            device["fuses"] = FindFuseLayout(d.DeviceCode) != nullptr;
            devices.push_back(std::move(device));
        }
        out << JsonDocument(Json{{"command", "devices"}, {"devices", std::move(devices)}});
        return ExitStatus::Passed;
    }
    for (const StructureDevice& d : DeviceTable) {
        char line[120];
        std::snprintf(
            line, sizeof line, "%-9.*s  %-7.*s  %.*s  end %.*sH  lock bits %d  code %.*s%s\n",
            static_cast<int>(d.DeviceName.size()), d.DeviceName.data(), static_cast<int>(d.DeviceAlgo.size()),
            d.DeviceAlgo.data(), static_cast<int>(d.DeviceVpp.size()), d.DeviceVpp.data(),
            static_cast<int>(d.DeviceEnd.size()), d.DeviceEnd.data(),
            static_cast<int>(HexStr4ToWord(d.DeviceLockBits)), static_cast<int>(d.DeviceCode.size()),
            d.DeviceCode.data(), FindFuseLayout(d.DeviceCode) != nullptr ? "  fuses" : "");
        out << line;
    }
    return ExitStatus::Passed;
}

ExitStatus Dump(CliEnvironment& env, const JobRequest& job) {
    std::ostream& out = env.Out();
    const std::vector<std::string> rows = job.workspace.ShowHexData();
    if (job.options.json) {
        Json doc;
        doc["command"] = "dump";
        doc["file"] = JsonText(job.options.file);
        if (!job.options.device.empty())
            doc["device"] = JsonText(job.workspace.CurName());
        doc["checksum"] = JsonText(job.workspace.Buffer_Sum());
        Json lines = Json::array();
        for (const std::string& row : rows)
            lines.push_back(JsonText(row));
        doc["rows"] = std::move(lines);
        out << JsonDocument(doc);
        return ExitStatus::Passed;
    }
    for (const std::string& row : rows)
        out << row << '\n';
    return ExitStatus::Passed;
}

void PrintResults(std::ostream& out, const std::vector<PortResult>& results, bool multiPort) {
    for (const PortResult& r : results) {
        const std::string prefix = multiPort ? r.label + ": " : std::string();
        if (!r.expectsPasses) {
            if (!r.biosCode.empty())
                out << prefix << r.biosCode << '\n';
            continue;
        }
        for (const PassRecord& pass : r.passes)
            out << PassText(pass, prefix);
    }
}

// The end of a run with --central: the outbox gets --central-wait seconds to empty; what is left
// waits for the next run or sync.
CentralStatus FinishCentral(CliEnvironment& env, const CliOptions& o, production::CentralUploader& uploader) {
    using namespace std::chrono;
    uploader.WaitUntilEmpty(duration_cast<milliseconds>(duration<double>(o.centralWait)));
    uploader.Stop();
    for (const std::string& conflict : uploader.TakeConflicts())
        env.Err() << "kvqor-cli: " << conflict << '\n';
    CentralStatus status;
    const auto shown = production::MaskedConnInfo(o.central);
    status.server = shown ? *shown : std::string();
    status.sent = uploader.Sent();
    status.waiting = uploader.Waiting();
    if (status.waiting != 0)
        status.error = uploader.LastError();
    return status;
}

}  // namespace

std::string_view CliVersion() {
    return KVQOR_VERSION;
}

namespace {
ExitStatus RunCommand(const std::vector<std::string>& args, CliEnvironment& env);
}

ExitStatus RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
    const ExitStatus status = RunCommand(args, env);
    // Results that never reached standard output (a full disk, a closed pipe) are results lost:
    // the run must not look passed.
    env.Out().flush();
    if (!env.Out()) {
        env.Err() << "kvqor-cli: cannot write to standard output\n";
        return Worse(status, kRecordLost);
    }
    return status;
}

namespace {

// The job the options, or the saved job they name, ask for: loaded and checked, its notes told.
Result<JobRequest> RequestOf(const CliOptions& o, const std::optional<OpenedJob>& saved,
                             CliEnvironment& env) {
    auto isSimulator = [&env](std::string_view port) { return env.IsSimulatorPort(port); };
    const production::JobImage* jobImage = saved && saved->job.image ? &*saved->job.image : nullptr;
    Result<JobRequest> job = PrepareJob(o, isSimulator, jobImage);
    if (!job)
        return job;
    if (saved) {
        if (const Result<void> matches = CheckOpenedJob(*saved, *job); !matches)
            return matches.Failure();
        job->origin = saved->origin;
        if (!saved->job.note.empty())
            env.Err() << "kvqor-cli: job " << saved->origin.file << ": " << saved->job.note << '\n';
    }
    for (const std::string& note : job->notes)
        env.Err() << "kvqor-cli: note: " << note << '\n';
    return job;
}

// The pass log and the trace a run writes besides its results.
struct RunRecords {
    std::unique_ptr<PassLog> log;
    std::unique_ptr<TraceLog> trace;
};

// Both files are opened before any port, so a bad name costs nothing on the line.
Result<RunRecords> OpenRunRecords(const CliOptions& o) {
    RunRecords records;
    if (!o.logPath.empty()) {
        records.log = std::make_unique<PassLog>();
        if (const Result<void> opened = records.log->Open(o.logPath); !opened)
            return Error{"cannot open the log " + o.logPath + ": " + opened.Failure().message,
                         opened.Failure().code};
    }
    if (!o.tracePath.empty()) {
        records.trace = std::make_unique<TraceLog>();
        if (const Result<void> opened = records.trace->Open(o.tracePath); !opened) {
            return Error{"cannot open the trace " + o.tracePath + ": " + opened.Failure().message,
                         opened.Failure().code};
        }
    }
    return records;
}

// The job's serial numbers and pass record; a state file's lock that has to be waited for is told.
Result<std::unique_ptr<production::ProductionLine>> SetUpProductionOf(const JobRequest& job,
                                                                      CliEnvironment& env) {
    production::StateLockWait lockWait;
    lockWait.bound = env.StateLockBound();
    lockWait.waiting = [&env](const std::string& text) {
        env.Err() << "kvqor-cli: note: " << text << std::endl;
    };
    return SetUpProduction(job, lockWait);
}

// How a production set-up that failed ends the run.
ExitStatus ProductionRefused(CliEnvironment& env, const Error& error) {
    // Another process keeps the state file locked: like a port in use, not bad input.
    if (error.code == std::errc::timed_out) {
        env.Err() << "kvqor-cli: " << error.message << '\n';
        return kPortStatus;
    }
    return InputError(env, error.message);
}

JobInfo JobInfoOf(const CliOptions& o, const JobRequest& job) {
    JobInfo info;
    info.command = o.command;
    info.device = job.workspace.CurName();
    info.file = o.file;
    if (NeedsFile(o.command))
        info.checksum = job.workspace.Buffer_Sum();
    if (job.origin) {
        info.jobFile = job.origin->file;
        info.jobSha256 = job.origin->sha256;
    }
    return info;
}

// 'read -' keeps standard output for the image: the result lines go to standard error.
bool ImageToOut(const CliOptions& o) {
    return o.command == Command::Read && o.file == kStandardOutput;
}

ConsoleSettings ConsoleSettingsOf(const CliOptions& o, CliEnvironment& env) {
    ConsoleSettings settings;
    settings.repeat = o.repeat;
    settings.interactive = env.InIsTerminal();
    settings.progressBar = env.OutIsTerminal() && !o.json && !ImageToOut(o);
    settings.printPasses = !o.json;
    settings.multiPort = o.ports.size() > 1;
    settings.width = env.TerminalWidth();
    return settings;
}

// The run's results told once every port ended, and its status.
ExitStatus ReportRun(CliEnvironment& env, const CliOptions& o, const JobInfo& info,
                     const std::vector<PortResult>& results, RunRecords& records) {
    std::ostream& resultOut = ImageToOut(o) ? env.Err() : env.Out();
    // A pass log or trace that could not be written in full leaves a run without its record.
    bool recordLost = records.log && records.log->Failed();
    if (const Result<void> closed = records.trace ? records.trace->Close() : Result<void>(); !closed) {
        env.Err() << "kvqor-cli: the trace " << o.tracePath << " is incomplete: " << closed.Failure().message
                  << '\n';
        recordLost = true;
    }
    if (o.json) {
        env.Out() << JsonReport(info, results);
    } else if (!o.repeat) {
        PrintResults(resultOut, results, o.ports.size() > 1);
    }
    if (info.central && !o.json)
        resultOut << CentralStatusText(*info.central) << '\n';
    for (const PortResult& r : results)
        env.Out() << r.imageText;
    env.Out().flush();
    const ExitStatus status = WorstExitStatus(results);
    return recordLost ? Worse(status, kRecordLost) : status;
}

// Runs the job on every port.
ExitStatus RunJob(const CliOptions& o, const JobRequest& job, CliEnvironment& env) {
    Result<RunRecords> records = OpenRunRecords(o);
    if (!records)
        return InputError(env, records.Failure().message);
    Result<std::unique_ptr<production::ProductionLine>> setUp = SetUpProductionOf(job, env);
    if (!setUp)
        return ProductionRefused(env, setUp.Failure());
    const std::unique_ptr<production::ProductionLine> production = std::move(*setUp);
    JobInfo info = JobInfoOf(o, job);

    const ConsoleSettings settings = ConsoleSettingsOf(o, env);
    Console console(settings, ImageToOut(o) ? env.Err() : env.Out(), env.Err(), job.labels);
    TraceLog* trace = records->trace.get();
    if (trace)
        console.OnTick([trace] { trace->Flush(); });
    RunShared shared{job, info, console, records->log.get(), trace, production.get(), {}};
    for (const std::string& port : o.ports)
        shared.portIds.push_back(production ? PortIdOf(port, env.IsSimulatorPort(port)) : std::string());

    std::vector<PortResult> results(o.ports.size());
    env.RunPorts(o.ports, console, o.repeat || settings.interactive,
                 [&](std::size_t i, PortBackend& backend) {
                     PortJob portJob(shared, i, backend);
                     results[i] = portJob.Run();
                 });
    console.ClearProgress();
    if (production && production->uploader)
        info.central = FinishCentral(env, o, *production->uploader);
    return ReportRun(env, o, info, results, *records);
}

ExitStatus RunCommand(const std::vector<std::string>& args, CliEnvironment& env) {
    const Result<CliOptions> parsed = ParseCommandLine(args);
    if (!parsed)
        return UsageError(env, parsed.Failure().message);
    CliOptions o = *parsed;
    if (o.help) {
        env.Out() << UsageText();
        return ExitStatus::Passed;
    }
    if (o.version) {
        env.Out() << "kvqor-cli " << CliVersion() << '\n';
        return ExitStatus::Passed;
    }
    // A saved job runs as the command line it stands for, with its own firmware image.
    std::optional<OpenedJob> saved;
    if (!o.jobPath.empty()) {
        Result<OpenedJob> read = OpenJob(o);
        if (!read)
            return InputError(env, read.Failure().message);
        saved = std::move(*read);
        o = saved->options;
    }
    if (o.command == Command::Devices)
        return PrintDevices(env, o.json);
    if (o.command == Command::History)
        return RunHistory(o, env);
    if (o.command == Command::Sync)
        return RunSync(o, env);
    if (!o.saveJob.empty()) {
        auto isSimulator = [&env](std::string_view port) { return env.IsSimulatorPort(port); };
        const Result<std::string> written = SaveJob(o, isSimulator, CliVersion());
        if (!written)
            return InputError(env, written.Failure().message);
        env.Out() << *written;
        return ExitStatus::Passed;
    }
    Result<JobRequest> job = RequestOf(o, saved, env);
    if (!job)
        return InputError(env, job.Failure().message);
    if (o.command == Command::Dump)
        return Dump(env, *job);
    return RunJob(o, *job, env);
}

}  // namespace

}  // namespace kvqor::cli
