// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/History.h"

#include <algorithm>
#include <regex>

#include "production/CentralRecord.h"

namespace kvqor::production {

namespace {

// Opens the file only for reading and prefixes any failure with the path, keeping the original
// error code so callers can still tell a missing file from other causes.
Result<void> OpenLocal(PassDatabase& db, const std::string& path) {
    if (auto opened = db.OpenForReading(path); !opened)
        return Error{"cannot read the pass record " + path + ": " + opened.Failure().message,
                     opened.Failure().code};
    return {};
}

// Connection failures other than std::errc::invalid_argument are recast as
// std::errc::host_unreachable, so a caller can tell a malformed connection string from a server
// that could not be reached.
Result<void> OpenCentral(CentralConnection& connection, const std::string& conninfo) {
    if (auto connected = connection.Connect(conninfo); !connected) {
        Error error = connected.Failure();
        if (error.code != std::errc::invalid_argument)
            error.code = std::make_error_code(std::errc::host_unreachable);
        return error;
    }
    return {};
}

// Reads with `local` or `central`, whichever the source names.
template <class T, class Local, class Central>
Result<T> Read(const HistorySource& source, Local local, Central central) {
    // An empty conninfo selects the station's file. A failure while reading it is prefixed with
    // the path. Central failures are passed back unchanged, since OpenCentral has already set
    // their code.
    if (source.conninfo.empty()) {
        PassDatabase db;
        if (auto opened = OpenLocal(db, source.dbPath); !opened)
            return opened.Failure();
        auto read = local(db);
        if (!read)
            return Error{"cannot read the pass record " + source.dbPath + ": " + read.Failure().message,
                         read.Failure().code};
        return read;
    }
    CentralConnection connection;
    if (auto opened = OpenCentral(connection, source.conninfo); !opened)
        return opened.Failure();
    return central(connection);
}

}  // namespace

Result<std::string> SinceFromText(const std::string& text) {
    // Times are kept as UTC ISO 8601 text, so a prefix compares as the time it names.
    static const std::regex kTime(R"(\d{4}(-\d\d(-\d\d([T ]\d\d(:\d\d(:\d\d(\.\d{1,3})?)?)?)?)?)?Z?)");
    // Empty text is accepted and returned empty. Otherwise the text must be a year, optionally
    // followed by month, day, hour, minute, seconds and up to three fractional digits, with an
    // optional final Z.
    if (!text.empty() && !std::regex_match(text, kTime)) {
        return Error{"--since takes a UTC time as 2026-03-01 or 2026-03-01T08:00, not '" + text + "'",
                     std::make_error_code(std::errc::invalid_argument)};
    }
    std::string since = text;
    // Normalises to the stored form, for example "2026-03-01 08:00Z" becomes "2026-03-01T08:00",
    // so that the prefix comparison works.
    std::replace(since.begin(), since.end(), ' ', 'T');
    if (since.ends_with('Z'))
        since.pop_back();
    return since;
}

Result<std::vector<PassRow>> ReadHistory(const HistorySource& source, const HistoryFilter& filter) {
    return Read<std::vector<PassRow>>(
        source, [&](PassDatabase& db) { return db.Query(filter); },
        [&](CentralConnection& c) { return CentralHistory(c, filter); });
}

Result<PassSummary> ReadSummary(const HistorySource& source, const HistoryFilter& filter) {
    return Read<PassSummary>(
        source, [&](PassDatabase& db) { return db.Summary(filter); },
        [&](CentralConnection& c) { return CentralSummary(c, filter); });
}

}  // namespace kvqor::production
