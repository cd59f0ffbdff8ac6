// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/History.h"

#include <cstdio>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "production/CentralUploader.h"
#include "production/History.h"

namespace kvqor::cli {

using namespace production;

namespace {

// JSON wins over CSV when both are asked for; plain text is the remaining case.
std::string RowsText(const std::vector<PassRow>& rows, const CliOptions& o) {
    std::string text;
    if (o.json) {
        Json list = Json::array();
        for (const PassRow& row : rows) {
            Json entry;
            // Columns come from kPassColumns through member pointers, so a column added to that
            // table shows up in JSON and CSV with no change here.
            for (const PassColumn& c : kPassColumns)
                entry[std::string(c.name)] = JsonText(row.*c.field);
            list.push_back(std::move(entry));
        }
        return JsonDocument(list);
    }
    if (o.csv) {
        for (std::size_t k = 0; k < kPassColumns.size(); ++k)
            text += (k > 0 ? "," : "") + std::string(kPassColumns[k].name);
        // CSV lines end in CR LF; the header uses the same column order as the rows.
        text += "\r\n";
        for (const PassRow& row : rows) {
            for (std::size_t k = 0; k < kPassColumns.size(); ++k)
                text += (k > 0 ? "," : "") + CsvField(row.*kPassColumns[k].field);
            text += "\r\n";
        }
        return text;
    }
    for (const PassRow& r : rows) {
        // A failed or stopped pass names a number only when the chip may carry it.
        const std::string serial = r.serial.empty()     ? "-"
                                   : r.result == "pass" ? r.serial
                                                        : r.serial + " (spent)";
        text += r.finished_at + "  " + r.result + "  " + serial + "  " + r.part + "  " + r.operation + "  " +
                r.port + "  " + r.station + "  " + r.file_sha256.substr(0, 12);
        // The failing step and its report are added only when a step is recorded.
        if (!r.step.empty())
            text += "  " + r.step + ": " + Printable(r.report);
        text += '\n';
    }
    return text;
}

// Part 3 of whole 4 gives "75.0 %"; a whole of zero gives "0.0 %" without dividing.
std::string Percent(std::int64_t part, std::int64_t whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%",
                  whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

std::string SummaryText(const PassSummary& summary, const CliOptions& o) {
    if (o.json) {
        Json yield = Json::array();
        for (const YieldRow& y : summary.yield) {
            yield.push_back(Json{{"day", JsonText(y.day)},
                                 {"station", JsonText(y.station)},
                                 {"port", JsonText(y.port)},
                                 {"passed", y.passed},
                                 {"total", y.total}});
        }
        Json failures = Json::array();
        for (const FailureCount& f : summary.failures)
            failures.push_back(
                Json{{"step", JsonText(f.step)}, {"report", JsonText(f.report)}, {"count", f.count}});
        return JsonDocument(Json{{"yield", std::move(yield)}, {"failures", std::move(failures)}});
    }
    std::string text;
    if (o.csv) {
        text = "day,station,port,passed,total\r\n";
        for (const YieldRow& y : summary.yield) {
            text += CsvField(y.day) + "," + CsvField(y.station) + "," + CsvField(y.port) + "," +
                    std::to_string(y.passed) + "," + std::to_string(y.total) + "\r\n";
        }
        // A blank line separates the two CSV tables, and each has its own header.
        text += "\r\nstep,report,count\r\n";
        for (const FailureCount& f : summary.failures)
            text += CsvField(f.step) + "," + CsvField(f.report) + "," + std::to_string(f.count) + "\r\n";
        return text;
    }
    text = "Yield per station, port and day (UTC)\n";
    for (const YieldRow& y : summary.yield) {
        text += "  " + y.day + "  " + Printable(y.station) + "  " + Printable(y.port) + "  " +
                std::to_string(y.passed) + "/" + std::to_string(y.total) + "  " + Percent(y.passed, y.total) +
                "\n";
    }
    text += "Most frequent failures\n";
    for (const FailureCount& f : summary.failures)
        text += "  " + std::to_string(f.count) + "  " + Printable(f.step) + ": " + Printable(f.report) + "\n";
    return text;
}

}  // namespace

ExitStatus RunHistory(const CliOptions& o, CliEnvironment& env) {
    // A bad --since ends the run with BadInput before any record is read.
    const auto since = SinceFromText(o.since);
    if (!since) {
        env.Err() << "kvqor-cli: " << since.Failure().message << '\n';
        return ExitStatus::BadInput;
    }
    HistoryFilter filter;
    filter.since = *since;
    // An empty option leaves its filter field unset.
    if (!o.serial.empty())
        filter.serial = o.serial;
    if (!o.result.empty())
        filter.result = o.result;
    if (!o.station.empty())
        filter.station = o.station;
    const HistorySource source{o.dbPath, o.central};
    // A server that cannot be reached is a missing programmer's status; a bad file or string is input's.
    auto failed = [&](const Error& error) {
        env.Err() << "kvqor-cli: " << error.message << '\n';
        // Only an unreachable host maps to NoProgrammer (3); every other failure is BadInput (2).
        return error.code == std::errc::host_unreachable ? ExitStatus::NoProgrammer : ExitStatus::BadInput;
    };
    // --summary prints the yield and failure tables instead of the rows.
    if (o.summary) {
        auto summary = ReadSummary(source, filter);
        if (!summary)
            return failed(summary.Failure());
        env.Out() << SummaryText(*summary, o);
        return ExitStatus::Passed;
    }
    auto rows = ReadHistory(source, filter);
    if (!rows)
        return failed(rows.Failure());
    env.Out() << RowsText(*rows, o);
    return ExitStatus::Passed;
}

ExitStatus RunSync(const CliOptions& o, CliEnvironment& env) {
    UploaderSettings settings;
    settings.conninfo = o.central;
    settings.dbPath = o.dbPath;
    CentralUploader uploader(settings);
    const Result<void> sent = uploader.SendAll();
    // Conflicts are taken whether or not SendAll succeeded, so they are reported even after a
    // failed send.
    const std::vector<std::string> conflicts = uploader.TakeConflicts();
    for (const std::string& conflict : conflicts)
        env.Err() << "kvqor-cli: " << conflict << '\n';
    // A send failure below replaces this status outright, so status 3 or 2 is returned even when
    // conflicts were found.
    ExitStatus status = conflicts.empty() ? ExitStatus::Passed : ExitStatus::Failed;
    CentralStatus central;
    central.sent = uploader.Sent();
    central.waiting = uploader.Waiting();
    const auto shown = MaskedConnInfo(o.central);
    // The server is shown only in its masked form; if masking yields nothing, the field is empty.
    central.server = shown ? *shown : std::string();
    if (!sent) {
        central.error = sent.Failure().message;
        status = sent.Failure().code == std::errc::host_unreachable ? ExitStatus::NoProgrammer
                                                                    : ExitStatus::BadInput;
        env.Err() << "kvqor-cli: " << sent.Failure().message << '\n';
    }
    if (o.json) {
        Json doc{{"command", "sync"},
                 {"server", JsonText(central.server)},
                 {"sent", central.sent},
                 {"waiting", WaitingJson(central.waiting)},
                 {"conflicts", conflicts.size()},
                 {"exitStatus", Code(status)}};
        if (!central.error.empty())
            doc["error"] = JsonText(central.error);
        env.Out() << JsonDocument(doc);
    } else {
        central.error.clear();  // said on standard error already
        env.Out() << CentralStatusText(central) << '\n';
    }
    return status;
}

}  // namespace kvqor::cli
