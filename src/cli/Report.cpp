// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Report.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "cli/Json.h"
#include "ops/Display.h"
#include "production/CentralUploader.h"

namespace kvqor::cli {

namespace {

std::string_view OutcomeName(PortOutcome outcome) {
    switch (outcome) {
        case PortOutcome::Ran:
            return "ran";
        case PortOutcome::OpenFailed:
            return "open-failed";
        case PortOutcome::NotFound:
            return "not-found";
        case PortOutcome::Interrupted:
            return "interrupted";
        case PortOutcome::FileChanged:
            return "file-changed";
    }
    // A value outside the enumerators gets an empty name.
    return {};
}

}  // namespace

// The checks run in precedence order: a missing programmer, then a changed file, then an
// interruption, then a save or production error, then no passes at all, then any failed pass. An
// identify run expects no passes, so with none it still counts as Passed.
ExitStatus PortResult::Status() const {
    if (outcome == PortOutcome::OpenFailed || outcome == PortOutcome::NotFound)
        return ExitStatus::NoProgrammer;
    if (outcome == PortOutcome::FileChanged)
        return ExitStatus::BadInput;
    if (outcome == PortOutcome::Interrupted)
        return ExitStatus::Failed;
    if (!saveError.empty() || !productionError.empty())
        return ExitStatus::Failed;
    if (expectsPasses && passes.empty())
        return ExitStatus::Failed;
    const bool anyFailed =
        std::any_of(passes.begin(), passes.end(), [](const PassRecord& p) { return !p.passed; });
    return anyFailed ? ExitStatus::Failed : ExitStatus::Passed;
}

// An empty list is Passed. Otherwise each port's status is folded in through Worse.
ExitStatus WorstExitStatus(const std::vector<PortResult>& results) {
    ExitStatus worst = ExitStatus::Passed;
    for (const PortResult& r : results)
        worst = Worse(worst, r.Status());
    return worst;
}

// Every line gets the prefix and is made printable. The success and failure totals appear only for
// counted passes, so the fuse window's record shows none.
std::string PassText(const PassRecord& pass, std::string_view prefix) {
    std::string out;
    auto line = [&](std::string_view text) {
        out += prefix;
        out += Printable(text);
        out += '\n';
    };
    for (const std::string& l : pass.lines)
        line(l);
    if (pass.counted) {
        line(std::string(kSuccessLabel) + std::to_string(pass.passTotal));
        line(std::string(kFailureLabel) + std::to_string(pass.failTotal));
    }
    if (!pass.checksum.empty())
        line("Checksum : " + pass.checksum);
    if (pass.serial)
        line("Serial : " + std::to_string(*pass.serial));
    // This holds only for a recorded flag set to false. An unset one prints nothing.
    if (pass.recorded == false)
        line("Not recorded");
    if (!pass.job.empty())
        line("Job : " + pass.job);
    if (pass.centralWaiting)
        line("Central record : " + WaitingText(*pass.centralWaiting));
    return out;
}

std::string WaitingText(std::int64_t waiting) {
    // The uploader's kNotCounted value means no count is known, so it is never printed as a
    // number.
    if (waiting == production::CentralUploader::kNotCounted)
        return "waiting not counted";
    return std::to_string(waiting) + " waiting";
}

// The uncounted case becomes JSON null, so readers never see the marker value as a count.
Json WaitingJson(std::int64_t waiting) {
    if (waiting == production::CentralUploader::kNotCounted)
        return nullptr;
    return waiting;
}

std::string CentralStatusText(const CentralStatus& status) {
    std::string text =
        "Central record : " + std::to_string(status.sent) + " sent, " + WaitingText(status.waiting);
    // The error is shown only while records still wait. Once everything is sent, a leftover error
    // is not repeated.
    if (status.waiting != 0 && !status.error.empty())
        text += " (" + Printable(status.error) + ")";
    return text;
}

// Bytes below 0x80 pass unchanged. Each other byte is taken as the code point of the same value
// and written as two UTF-8 bytes; for example, 0xE9 becomes 0xC3 0xA9. This way any byte string
// from a programmer or a path gives valid text.
Json JsonText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text += ch;
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return Json(std::move(text));
}

std::string JsonDocument(const Json& document) {
    // Two-space indentation, with a final newline so the document ends its last line.
    return document.dump(2, ' ', true) + "\n";
}

std::string JsonReport(const JobInfo& job, const std::vector<PortResult>& results) {
    Json doc;
    doc["command"] = JsonText(CommandName(job.command));
    if (!job.device.empty())
        doc["device"] = JsonText(job.device);
    if (!job.file.empty())
        doc["file"] = JsonText(job.file);
    if (!job.checksum.empty())
        doc["checksum"] = JsonText(job.checksum);
    if (!job.jobFile.empty())
        doc["job"] = Json{{"file", JsonText(job.jobFile)}, {"sha256", job.jobSha256}};
    // The top-level status is the worst of all ports'. Each port entry carries its own status
    // below.
    doc["exitStatus"] = Code(WorstExitStatus(results));
    Json ports = Json::array();
    for (const PortResult& r : results) {
        Json port;
        port["port"] = JsonText(r.name);
        port["label"] = JsonText(r.label);
        port["outcome"] = OutcomeName(r.outcome);
        port["exitStatus"] = Code(r.Status());
        if (!r.error.empty())
            port["error"] = JsonText(r.error);
        if (!r.biosCode.empty())
            port["biosCode"] = JsonText(r.biosCode);
        if (!r.savedFile.empty())
            port["savedFile"] = JsonText(r.savedFile);
        if (!r.saveError.empty())
            port["saveError"] = JsonText(r.saveError);
        if (!r.productionError.empty())
            port["productionError"] = JsonText(r.productionError);
        // Ports that expect no passes (identify) get no "passes" key at all, not an empty array.
        if (r.expectsPasses) {
            Json passes = Json::array();
            for (const PassRecord& p : r.passes) {
                Json pass;
                pass["passed"] = p.passed;
                pass["time"] = JsonText(p.time);
                Json lines = Json::array();
                for (const std::string& line : p.lines)
                    lines.push_back(JsonText(line));
                pass["lines"] = std::move(lines);
                if (p.counted) {
                    pass["success"] = p.passTotal;
                    pass["failure"] = p.failTotal;
                }
                if (!p.checksum.empty())
                    pass["checksum"] = JsonText(p.checksum);
                if (p.serial)
                    pass["serial"] = *p.serial;
                // Written only when the record says something, so it can be false as well as true.
                // Passes without a database leave it out.
                if (p.recorded)
                    pass["recorded"] = *p.recorded;
                if (p.centralWaiting)
                    pass["centralWaiting"] = WaitingJson(*p.centralWaiting);
                passes.push_back(std::move(pass));
            }
            port["passes"] = std::move(passes);
        }
        ports.push_back(std::move(port));
    }
    doc["ports"] = std::move(ports);
    // Present only when the job has a central status to report.
    if (job.central) {
        Json central;
        central["server"] = JsonText(job.central->server);
        central["sent"] = job.central->sent;
        central["waiting"] = WaitingJson(job.central->waiting);
        if (!job.central->error.empty())
            central["error"] = JsonText(job.central->error);
        doc["central"] = std::move(central);
    }
    return JsonDocument(doc);
}

// Quoted only when the text holds a comma, a quote, CR or LF, and inner quotes are doubled: a"b
// becomes "a""b".
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// localtime_r fills this call's own tm instead of a shared static one, since each port's thread
// calls this. The result is local time with a numeric UTC offset such as +0200. Should strftime
// fail, the zeroed buffer gives an empty string.
std::string WallClockNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

}  // namespace kvqor::cli
