#include "cli/Production.h"

#include <filesystem>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Report.h"
#include "link/PortName.h"
#include "production/Sha256.h"

namespace kvqor::cli {

namespace fs = std::filesystem;
using namespace production;

std::unique_ptr<ProductionLine> SetUpProduction(const JobRequest& job, std::string& error) {
    const CliOptions& o = job.options;
    if (o.serial.empty() && o.dbPath.empty())
        return nullptr;
    auto line = std::make_unique<ProductionLine>();
    if (!o.serial.empty()) {
        const auto field = ParseSerialField(o.serial, error);
        if (!field)
            return nullptr;
        if (!FieldFitsPart(*field, job.workspace.DeviceEnd(), error)) {
            error += " (" + job.workspace.CurName + ")";
            return nullptr;
        }
        line->serial = std::make_unique<SerialAllocator>(*field, o.serialState);
        if (!line->serial->Open(error))
            return nullptr;
    }
    if (!o.dbPath.empty()) {
        line->database = std::make_unique<PassDatabase>();
        if (!line->database->Open(o.dbPath, error)) {
            error = "cannot open the pass record " + o.dbPath + ": " + error;
            return nullptr;
        }
    }
    line->info.station = HostName();
    line->info.file = o.file;
    line->info.version = std::string(CliVersion());
    if (!o.file.empty()) {
        line->info.checksum = job.workspace.Buffer_Sum;
        if (!Sha256OfFile(o.file, line->info.fileSha256, error)) {
            error = "cannot read " + o.file + ": " + error;
            return nullptr;
        }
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

namespace {

constexpr const char* kHeadings[] = {
    "started_at", "finished_at", "station",  "port",   "port_id", "programmer", "part",   "operation",
    "file",       "file_sha256", "checksum", "serial", "result",  "step",       "report", "kvqor_version"};

std::array<const std::string*, 16> Fields(const PassRow& r) {
    return {&r.started_at, &r.finished_at, &r.station, &r.port,         &r.port_id,  &r.programmer,
            &r.part,       &r.operation,   &r.file,    &r.file_sha256,  &r.checksum, &r.serial,
            &r.result,     &r.step,        &r.report,  &r.kvqor_version};
}

}  // namespace

int RunHistory(const CliOptions& o, CliEnvironment& env) {
    PassDatabase db;
    std::string error;
    if (!db.OpenForReading(o.dbPath, error)) {
        env.Err() << "kvqor-cli: cannot read the pass record " << o.dbPath << ": " << error << '\n';
        return 2;
    }
    HistoryFilter filter;
    filter.since = o.since;
    if (!o.serial.empty())
        filter.serial = o.serial;
    if (!o.result.empty())
        filter.result = o.result;
    std::vector<PassRow> rows;
    if (!db.Query(filter, rows, error)) {
        env.Err() << "kvqor-cli: cannot read the pass record " << o.dbPath << ": " << error << '\n';
        return 2;
    }
    std::ostream& out = env.Out();
    std::string text;
    if (o.json) {
        text = "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            text += i == 0 ? "\n  {" : ",\n  {";
            const auto fields = Fields(rows[i]);
            for (std::size_t k = 0; k < fields.size(); ++k) {
                text += k == 0 ? "\"" : ", \"";
                text += kHeadings[k];
                text += "\": ";
                text += JsonString(*fields[k]);
            }
            text += "}";
        }
        text += rows.empty() ? "]\n" : "\n]\n";
    } else if (o.csv) {
        for (std::size_t k = 0; k < std::size(kHeadings); ++k) {
            if (k > 0)
                text += ',';
            text += kHeadings[k];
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
            text += r.finished_at + "  " + r.result + "  " + (r.serial.empty() ? "-" : r.serial) + "  " +
                    r.part + "  " + r.operation + "  " + r.port + "  " + r.station + "  " +
                    r.file_sha256.substr(0, 12);
            if (!r.step.empty())
                text += "  " + r.step + ": " + Printable(r.report);
            text += '\n';
        }
    }
    out << text;
    return 0;
}

}  // namespace kvqor::cli
