// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Production.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "link/PortName.h"
#include "production/Sha256.h"

namespace kvqor::cli {

namespace fs = std::filesystem;
using namespace production;

Result<std::unique_ptr<ProductionLine>> SetUpProduction(const JobRequest& job, StateLockWait lockWait) {
    const CliOptions& o = job.options;
    if (o.serial.empty() && o.dbPath.empty())
        return std::unique_ptr<ProductionLine>();
    auto line = std::make_unique<ProductionLine>();
    if (!o.serial.empty()) {
        const auto field = ParseSerialField(o.serial);
        if (!field)
            return field.Failure();
        if (const auto fits = FieldFitsPart(*field, job.workspace.DeviceEnd()); !fits) {
            return Error{fits.Failure().message + " (" + job.workspace.CurName() + ")", fits.Failure().code};
        }
        if (const auto blank = FieldOverBlank(*field, job.workspace.Buffer.HexBuffer);
            !blank && !o.serialOverCode)
            return Error{blank.Failure().message + "; --serial-over-code puts it there all the same", {}};
        line->serial = std::make_unique<SerialAllocator>(*field, o.serialState);
        line->serial->SetLockWait(lockWait);
        if (const auto opened = line->serial->Open(); !opened)
            return opened.Failure();
        // Once the ports run, a wait is not told on its own: it ends the run with its reason.
        lockWait.waiting = nullptr;
        line->serial->SetLockWait(lockWait);
    }
    if (!o.dbPath.empty()) {
        line->database = std::make_unique<PassDatabase>();
        if (const auto opened = line->database->Open(o.dbPath); !opened) {
            return Error{"cannot open the pass record " + o.dbPath + ": " + opened.Failure().message,
                         opened.Failure().code};
        }
    }
    line->info.station = HostName();
    line->info.file = o.file;
    line->info.version = std::string(CliVersion());
    if (!o.file.empty()) {
        line->info.checksum = job.workspace.Buffer_Sum();
        auto digest = Sha256OfFile(o.file);
        if (!digest) {
            return Error{"cannot read " + o.file + ": " + digest.Failure().message, digest.Failure().code};
        }
        line->info.fileSha256 = std::move(*digest);
    }
    return line;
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

int RunHistory(const CliOptions& o, CliEnvironment& env) {
    PassDatabase db;
    if (const auto opened = db.OpenForReading(o.dbPath); !opened) {
        env.Err() << "kvqor-cli: cannot read the pass record " << o.dbPath << ": " << opened.Failure().message
                  << '\n';
        return 2;
    }
    HistoryFilter filter;
    // Times are kept as UTC ISO 8601 text, so a prefix compares as the time it names.
    static const std::regex kTime(R"(\d{4}(-\d\d(-\d\d([T ]\d\d(:\d\d(:\d\d(\.\d{1,3})?)?)?)?)?)?Z?)");
    if (!o.since.empty() && !std::regex_match(o.since, kTime)) {
        env.Err() << "kvqor-cli: --since takes a UTC time as 2026-03-01 or 2026-03-01T08:00, not '" << o.since
                  << "'\n";
        return 2;
    }
    filter.since = o.since;
    std::replace(filter.since.begin(), filter.since.end(), ' ', 'T');
    if (filter.since.ends_with('Z'))
        filter.since.pop_back();
    if (!o.serial.empty())
        filter.serial = o.serial;
    if (!o.result.empty())
        filter.result = o.result;
    auto found = db.Query(filter);
    if (!found) {
        env.Err() << "kvqor-cli: cannot read the pass record " << o.dbPath << ": " << found.Failure().message
                  << '\n';
        return 2;
    }
    const std::vector<PassRow>& rows = *found;
    std::ostream& out = env.Out();
    std::string text;
    if (o.json) {
        Json list = Json::array();
        for (const PassRow& row : rows) {
            Json entry;
            const auto fields = Fields(row);
            for (std::size_t k = 0; k < fields.size(); ++k)
                entry[std::string(kPassColumns[k])] = JsonText(*fields[k]);
            list.push_back(std::move(entry));
        }
        text = JsonDocument(list);
    } else if (o.csv) {
        for (std::size_t k = 0; k < kPassColumns.size(); ++k) {
            if (k > 0)
                text += ',';
            text += kPassColumns[k];
        }
        text += "\r\n";
        for (const PassRow& row : rows) {
            const auto fields = Fields(row);
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (k > 0)
                    text += ',';
                text += CsvField(*fields[k]);
            }
            text += "\r\n";
        }
    } else {
        for (const PassRow& r : rows) {
            // A failed or stopped pass names a number only when the chip may carry it.
            const std::string serial = r.serial.empty()     ? "-"
                                       : r.result == "pass" ? r.serial
                                                            : r.serial + " (spent)";
            text += r.finished_at + "  " + r.result + "  " + serial + "  " + r.part + "  " + r.operation +
                    "  " + r.port + "  " + r.station + "  " + r.file_sha256.substr(0, 12);
            if (!r.step.empty())
                text += "  " + r.step + ": " + Printable(r.report);
            text += '\n';
        }
    }
    out << text;
    return 0;
}

}  // namespace kvqor::cli
