// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JobFile.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cli/Production.h"
#include "cli/RunFiles.h"
#include "device/ImageFile.h"
#include "device/SafeWrite.h"
#include "production/Sha256.h"

namespace kvqor::cli {

namespace {

namespace fs = std::filesystem;
using production::Job;
using production::JobImage;

// Options chosen each time a job runs; every other one is the job's.
bool LeftOpen(std::string_view name) {
    return name == "--repeat" || name == "--json" || name == "--trace" || name == "--log";
}

// Options about saving the job itself, or kept in fields of their own: not among its options.
bool KeptApart(std::string_view name) {
    return name == "--save-job" || name == "--force" || name == "--job-note" ||
           name == "--job-password-file" || name == "--device" || name == "--port" ||
           name == "--slot-label" || name == "--format";
}

// --format's value for a format, as the option takes it.
std::string FormatValue(std::optional<ImageFormat> format) {
    if (!format)
        return {};
    switch (*format) {
        case ImageFormat::IntelHex:
            return "ihex";
        case ImageFormat::SRecord:
            return "srec";
        case ImageFormat::Binary:
            return "bin";
        case ImageFormat::Elf:
            break;
    }
    return {};
}

// Where the job goes: a name free unless --force, and never a file the command line reads or
// writes (the firmware, the pass record, the serial-number file).
Result<void> CheckJobTarget(const CliOptions& o) {
    if (Result<void> free = CheckSaveTarget(o.saveJob, o.force); !free)
        return free;
    return CheckRunFiles(RunFilesOf(o));
}

// The password is the first line of its file: a file keeps it out of the process list and the
// shell's history.
Result<std::string> PasswordFrom(const std::string& path) {
    Result<std::string> text = production::ReadFileBytes(path, 4096);
    if (!text)
        return Error{"cannot read the password file " + path + ": " + text.Failure().message,
                     text.Failure().code};
    std::string line = text->substr(0, text->find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return Error{"the password file " + path + " has no password on its first line", {}};
    return line;
}

}  // namespace

std::string JobLine(const JobOrigin& origin) {
    return origin.file + " SHA-256 " + origin.sha256;
}

Result<OpenedJob> OpenJob(const CliOptions& given) {
    const std::string& path = given.jobPath;
    const auto refuse = [&path](const std::string& why, std::error_code code = {}) {
        return Error{"cannot run the job " + path + ": " + why, code};
    };
    const Result<std::string> text = production::ReadFileBytes(path, production::kMaxJobFileBytes);
    if (!text)
        return refuse(text.Failure().message, text.Failure().code);
    Result<Job> parsed = production::ParseJob(*text);
    if (!parsed)
        return refuse(parsed.Failure().message, parsed.Failure().code);
    const Job& job = *parsed;
    const std::error_code damaged = make_error_code(production::JobFault::Damaged);

    // The command line the job stands for, with the options left open to this run added.
    std::vector<std::string> args = {"--device", job.part};
    for (const std::string& port : job.ports)
        args.insert(args.end(), {"--port", port});
    for (const auto& [name, value] : job.options) {
        args.push_back(name);
        if (!value.empty())
            args.push_back(value);
    }
    if (job.image && !job.image->format.empty())
        args.insert(args.end(), {"--format", job.image->format});
    for (const auto& [name, value] : given.given) {
        if (name == "--job")
            continue;
        // The ports, and the labels that go with them, are the PC's where the job names none.
        const bool portOption = name == "--port" || name == "--slot-label";
        if (LeftOpen(name) || (portOption && job.ports.empty())) {
            args.push_back(name);
            if (!value.empty())
                args.push_back(value);
            continue;
        }
        if (name == "--on-change")
            return refuse("--on-change does not apply to a job: it never reads its firmware file again");
        const bool set = name == "--device" || portOption || job.Option(name) ||
                         (name == "--format" && job.image && !job.image->format.empty());
        return refuse(set ? "the job sets " + name + " already; what runs is exactly the job"
                          : name + " cannot be added to a job; what runs is exactly the job");
    }
    args.insert(args.end(), {"--", job.command});
    const auto command = CommandFromName(job.command);
    if (command && NeedsFile(*command) != job.image.has_value())
        return refuse(job.image ? "it is damaged: " + job.command + " takes no firmware image"
                                : "it is damaged: " + job.command + " needs a firmware image",
                      damaged);
    if (job.image)
        args.push_back(job.image->name);

    Result<CliOptions> options = ParseCommandLine(args);
    if (!options)
        return refuse(options.Failure().message);
    // Set apart from the arguments: a port without a label has an empty one, which no option takes.
    for (const std::string& label : job.labels) {
        if (!CheckSlotLabel(label))
            return refuse("it is damaged: a slot label is not one line of printable text", damaged);
    }
    if (!job.labels.empty())
        options->slotLabels = job.labels;
    if (!options->saveJob.empty() || !options->jobPath.empty())
        return refuse("it is damaged: it names another job", damaged);

    JobOrigin origin;
    origin.file = path;
    origin.sha256 = production::Sha256Hex(*text);
    origin.imageSha256 = job.image ? job.image->sha256 : std::string();
    origin.note = job.note;
    return OpenedJob{std::move(*parsed), std::move(*options), std::move(origin)};
}

Result<void> CheckOpenedJob(const OpenedJob& opened, const JobRequest& request) {
    if (Result<void> matches = production::CheckJobPart(opened.job, request.workspace); !matches)
        return Error{"cannot run the job " + opened.origin.file + ": " + matches.Failure().message, {}};
    return {};
}

Result<std::string> SaveJob(const CliOptions& o, const std::function<bool(std::string_view)>& isSimulator,
                            std::string_view version) {
    if (Result<void> target = CheckJobTarget(o); !target)
        return target.Failure();
    std::optional<JobImage> image;
    if (NeedsFile(o.command)) {
        Result<std::string> bytes = production::ReadFileBytes(o.file, kMaxFileBytes);
        if (!bytes)
            return Error{"cannot read " + o.file + ": " + bytes.Failure().message, bytes.Failure().code};
        image = production::MakeJobImage(o.file, std::move(*bytes), {});
        image->format = FormatValue(o.format);
    }
    // Loaded from the very bytes that are saved, with every check a run makes.
    Result<JobRequest> request = PrepareJob(o, isSimulator, image ? &*image : nullptr);
    if (!request)
        return request.Failure();
    const Workspace& ws = request->workspace;
    // The serial-number field is checked now; the files of production are opened by the run.
    if (!o.serial.empty()) {
        if (const Result<production::SerialField> field = SerialFieldOf(*request); !field)
            return field.Failure();
    }

    Job job;
    job.command = CommandName(o.command);
    job.part = ws.CurName();
    if (o.command == Command::Auto)
        job.lockLevel = ws.LockBits();
    if (image) {
        image->checksum = ws.Buffer_Sum();
        job.image = std::move(image);
    }
    job.ports = o.ports;
    if (!o.slotLabels.empty()) {
        job.labels = o.slotLabels;
        job.labels.resize(job.ports.size());  // the ports given no label keep their own names
    }
    for (const auto& [name, value] : o.given) {
        if (!KeptApart(name))
            job.options.emplace_back(name, value);
    }
    job.note = o.jobNote;
    production::StampJob(job, version);
    if (!o.jobPasswordFile.empty()) {
        const Result<std::string> password = PasswordFrom(o.jobPasswordFile);
        if (!password)
            return password.Failure();
        if (Result<void> set = job.SetPassword(*password); !set)
            return set.Failure();
    }

    const std::string text = production::JobText(job);
    if (Result<void> written = WriteFileSafely(o.saveJob, text, o.force); !written) {
        return Error{"cannot save the job " + o.saveJob + ": " + written.Failure().message,
                     written.Failure().code};
    }
    std::string said;
    for (const std::string& note : request->notes)
        said += "note: " + note + "\n";
    said += "saved the job " + o.saveJob + ": " + job.command + " on " + job.part;
    if (job.image)
        said += " with " + job.image->name + " (checksum " + job.image->checksum + ")";
    said += "\nSHA-256 " + production::Sha256Hex(text) + "\n";
    return said;
}

}  // namespace kvqor::cli
