// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PortJob.h"

#include "cli/JobFile.h"

#include "cli/FuseRun.h"
#include "cli/Production.h"
#include "link/Identify.h"
#include "link/PortName.h"

namespace kvqor::cli {

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The texts of a failed pass that say what failed: every line but those of passed steps; for the
// fuse window, its status line.
std::string FailureTexts(const PassRecord& record) {
    if (record.passed)
        return {};
    if (!record.counted)
        return record.lines.empty() ? std::string() : Printable(record.lines.back());
    std::string out;
    for (const std::string& line : record.lines) {
        if (EndsWith(line, "Pass"))
            continue;
        if (!out.empty())
            out += "; ";
        out += Printable(line);
    }
    return out;
}

}  // namespace

PortJob::PortJob(RunShared& shared, std::size_t index, PortBackend& backend)
    : shared_(shared), index_(index), backend_(backend), session_(backend.GetHost(), display_) {
    result_.name = shared_.job.options.ports.at(index);
    result_.label = shared_.console.Label(index);
    result_.expectsPasses = shared_.job.options.command != Command::Identify;
    fileStamp_ = shared_.job.fileStamp;
    if (shared_.console.ProgressShown())
        display_.progress = &shared_.console.Progress(index);
}

PortResult PortJob::Run() {
    shared_.console.Attach(index_, PortHooks{
                                       [this](std::function<void()> task) { backend_.Post(std::move(task)); },
                                       [this] { Interrupt(); },
                                       [this] { Terminate(); },
                                       [this] { StopConfirmed(); },
                                   });
    RunSteps();
    shared_.console.Detach(index_);
    return result_;
}

void PortJob::Interrupt() {
    // The question may have been answered No meanwhile; a late Ctrl-C must not stop a new pass.
    if (!shared_.console.StopWanted())
        return;
    if (session_.State() != RunState::Idle) {
        session_.StopRunClick();  // Stop during a pass: the next wait asks the question
    } else if (fuse_ != nullptr && fuse_->Busy()) {
        fuse_->Cancle();
    } else {
        interrupted_ = true;  // between steps: the next one does not begin
    }
}

void PortJob::StopConfirmed() {
    interrupted_ = true;
    // The pass ends at its next wait for the programmer, as a confirmed stop ends a wait, instead
    // of after the wait's full limit when the stop came during a send.
    if (session_.State() == RunState::Pass)
        session_.Flags().Force();
}

void PortJob::Terminate() {
    interrupted_ = true;
    // The closing CAN still goes out.
    session_.Terminate();
}

void PortJob::RunSteps() {
    Wire* wire = backend_.GetWire();
    if (wire == nullptr) {
        result_.outcome = PortOutcome::OpenFailed;
        result_.error = "cannot open " + result_.name + ": " + backend_.OpenError();
        shared_.console.Message(index_, MessageKind::Error, result_.error);
        return;
    }
    if (shared_.trace != nullptr) {
        session_.GetLink().SetTrace([this](TraceDirection direction, std::uint8_t byte, Millis at) {
            shared_.trace->Write(result_.label, direction, byte, at);
        });
    }
    session_.AttachWire(wire, PortLabel(result_.name));
    session_.ReadVersion();
    if (interrupted_) {
        // Nothing else says why the run ended: no programmer code, no pass.
        result_.outcome = PortOutcome::Interrupted;
        result_.error = session_.HardwareFound() ? "stopped before the operation began"
                                                 : "stopped during the identification";
        shared_.console.Message(index_, MessageKind::Error, result_.error);
        return;
    }
    if (!session_.HardwareFound()) {
        result_.outcome = PortOutcome::NotFound;
        result_.error = std::string(kHardwareNotFound);  // the link has shown it already
        return;
    }
    // The programmer's code is whatever it sent: nothing of it may drive the terminal or a log.
    result_.biosCode = Printable(session_.QorCode());
    if (shared_.job.options.command == Command::Identify)
        return;

    session_.GetWorkspace() = shared_.job.workspace;
    if (shared_.production != nullptr) {
        const CliOptions& o = shared_.job.options;
        // A labelled slot's rows name it as the operator knows it; the port behind it is kept as
        // the row's port id when the system gives it no steadier one.
        const bool labelled = index_ < o.slotLabels.size() && !o.slotLabels[index_].empty();
        std::string portId = shared_.portIds.at(index_);
        if (labelled && portId.empty())
            portId = result_.name;
        tracker_.emplace(
            *shared_.production,
            production::PortInfo{labelled ? result_.label : result_.name, std::move(portId), result_.biosCode,
                                 session_.GetWorkspace().CurName(), std::string(CommandName(o.command))});
        session_.SetPassHooks(&*tracker_);
    }
    if (shared_.job.operation) {
        RunCycle();
    } else {
        RunFuse();
    }
}

void PortJob::RunCycle() {
    const Operation op = *shared_.job.operation;
    for (;;) {
        if (interrupted_) {
            if (result_.passes.empty()) {
                result_.outcome = PortOutcome::Interrupted;
                result_.error = "stopped before the operation began";
            }
            return;
        }
        if (!session_.BeginOperation(op))
            return;
        // The first device, unless its file may no longer be used.
        Session::PassEnd ended = Session::PassEnd::Refused;
        if (FileStillUsable()) {
            ended = session_.RunPass();
        } else {
            session_.EndOperation();
        }
        while (ended == Session::PassEnd::Passed) {
            const NextPass next = FilePass(true);
            const bool run = next == NextPass::Run && FileStillUsable();
            // An exit asked for meanwhile (the pass record failed, Ctrl-C between passes) ends
            // the operation as well.
            if (!run || session_.Flags().EndRequested()) {
                session_.EndOperation();
                ended = Session::PassEnd::Refused;
            } else {
                ended = session_.RunPass();
            }
        }
        // A failed pass ends the operation; in production mode the next device starts it afresh.
        const NextPass afterFailure = ended == Session::PassEnd::Failed ? FilePass(false) : NextPass::Exit;
        if (ProductionStopped() || afterFailure != NextPass::Run)
            return;
    }
}

NextPass PortJob::FilePass(bool passed) {
    PassRecord record;
    record.lines = display_.ShownLines();
    record.passed = passed;
    record.passTotal = session_.PassTotal();
    record.failTotal = session_.FailTotal();
    record.time = WallClockNow();
    if (tracker_) {
        record.serial = tracker_->LastSerial();
        if (shared_.production->database != nullptr)
            record.recorded = tracker_->LastRecorded();
        record.centralWaiting = shared_.production->CentralWaiting();
    }
    if (passed && shared_.job.operation == Operation::Read) {
        record.checksum = session_.GetWorkspace().Buffer_Sum();
        if (!shared_.job.options.file.empty())
            SaveRead();
    }
    const NextPass next = Report(std::move(record));
    // Production without its numbers or its record does not go on to the next chip.
    return ProductionStopped() ? NextPass::Exit : next;
}

bool PortJob::FileStillUsable() {
    const JobRequest& job = shared_.job;
    // A job's image came with the job: no firmware file is read again.
    if (!job.options.repeat || !job.operation || !NeedsFile(job.options.command) || job.origin)
        return true;
    const FileStamp now = FileStamp::Of(job.options.file);
    const FileChange change = CompareWithDisk(fileStamp_, now);
    if (change == FileChange::Same)
        return true;
    const std::string& file = job.options.file;
    const OnChange onChange = job.options.onChange.value_or(OnChange::Stop);
    auto stop = [&](const std::string& why) {
        result_.outcome = PortOutcome::FileChanged;
        result_.error = why;
        shared_.console.Message(index_, MessageKind::Error, why);
        return false;
    };
    if (onChange == OnChange::Keep) {
        fileStamp_ = now;  // said once per change
        shared_.console.Message(
            index_, MessageKind::Plain,
            file + (change == FileChange::Vanished ? " is no longer on disk" : " changed on disk") +
                ": the image loaded before is kept");
        return true;
    }
    if (change == FileChange::Vanished)
        return stop(file + " is no longer on disk; stopped before the next device");
    if (onChange == OnChange::Stop) {
        return stop(file +
                    " changed on disk since it was loaded; stopped before the next device "
                    "(--on-change reload loads it again, --on-change keep keeps the loaded image)");
    }
    // Reload: the same checks as at the start, into this port's own buffer.
    Workspace reloaded = session_.GetWorkspace();
    const Result<std::vector<std::string>> loaded =
        LoadCleanHexFile(reloaded, file, true, shared_.job.options.format);
    if (!loaded)
        return stop(file + " changed on disk and cannot be loaded again: " + loaded.Failure().message);
    if (tracker_) {
        Result<production::PassImage> image = PassImageOf(file, reloaded);
        if (!image)
            return stop(file + " changed on disk and cannot be loaded again: " + image.Failure().message);
        tracker_->UseImage(std::move(*image));
    }
    session_.GetWorkspace() = reloaded;
    fileStamp_ = now;
    shared_.console.Message(index_, MessageKind::Plain,
                            file + " changed on disk: loaded again, checksum " + reloaded.Buffer_Sum());
    return true;
}

void PortJob::SaveRead() {
    const std::string& file = shared_.job.options.file;
    const std::optional<ImageFormat> format = shared_.job.options.format;
    if (file == kStandardOutput) {
        const Workspace& ws = session_.GetWorkspace();
        result_.imageText =
            ImageText(format.value_or(ImageFormat::IntelHex), ws.Buffer.HexBuffer, ws.DeviceEnd());
        return;
    }
    // Without --force the name was free when the run began; a file that appeared there since is
    // kept, not replaced.
    const Result<void> saved = session_.GetWorkspace().SaveImageFile(file, format, shared_.job.options.force);
    if (saved) {
        result_.savedFile = file;
    } else {
        result_.saveError = saved.Failure().message;
        shared_.console.Message(index_, MessageKind::Error, result_.saveError);
    }
}

bool PortJob::ProductionStopped() {
    if (!tracker_ || tracker_->Error().empty())
        return false;
    if (result_.productionError.empty()) {
        result_.productionError = tracker_->Error() + "; the run stops here";
        shared_.console.Message(index_, MessageKind::Error, result_.productionError);
    }
    return true;
}

NextPass PortJob::Report(PassRecord record) {
    if (shared_.job.origin)
        record.job = JobLine(*shared_.job.origin);
    WriteLogRow(record);
    result_.passes.push_back(record);
    return shared_.console.PassDone(index_, result_.passes.back());
}

void PortJob::WriteLogRow(const PassRecord& record) {
    if (shared_.log == nullptr)
        return;
    const Workspace& ws = session_.GetWorkspace();
    // The buffer's own checksum for the file commands: a reloaded file has its new one.
    const std::string checksum = !record.checksum.empty()        ? record.checksum
                                 : shared_.info.checksum.empty() ? std::string()
                                                                 : ws.Buffer_Sum();
    const Result<void> written =
        shared_.log->Write({record.time, result_.label, result_.biosCode, ws.CurName(),
                            std::string(CommandName(shared_.job.options.command)), shared_.job.options.file,
                            checksum, record.passed ? "pass" : "fail", FailureTexts(record)});
    if (!written)
        shared_.console.Message(
            index_, MessageKind::Error,
            "cannot write the log " + shared_.job.options.logPath + ": " + written.Failure().message);
}

void PortJob::RunFuse() {
    const CliOptions& o = shared_.job.options;
    const Workspace& ws = session_.GetWorkspace();
    FuseRun fuse(session_.GetLink(), ws.CurName(), ws.CurCode());
    fuse_ = &fuse;
    // Opening the window reads what the part holds now.
    fuse.Open();

    PassRecord record;
    record.counted = false;
    const bool stoppedBeforeWrite = o.command == Command::FuseWrite && interrupted_;
    if (o.command == Command::FuseRead) {
        record.passed = fuse.ReadsPassed();
    } else if (!stoppedBeforeWrite) {
        // The radio groups as the operator would click them, then Write.
        auto index = [](const std::optional<FuseChoice>& c) {
            return !c ? -1 : *c == FuseChoice::Enable ? 0 : 1;
        };
        record.passed = fuse.Write(index(o.fuse1), index(o.fuse2));
    }
    fuse.Close();
    fuse_ = nullptr;
    if (stoppedBeforeWrite) {
        result_.outcome = PortOutcome::Interrupted;
        result_.error = "stopped before the fuse bits were written";
        return;
    }
    record.lines = fuse.Lines();
    record.time = WallClockNow();
    if (tracker_ && o.command == Command::FuseWrite) {
        record.recorded = tracker_->RecordOther(record.passed, FailureTexts(record));
        ProductionStopped();
    }
    Report(std::move(record));
}

}  // namespace kvqor::cli
