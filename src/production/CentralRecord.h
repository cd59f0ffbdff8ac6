// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's central record on PostgreSQL: its tables, the upload of a batch of a station's rows,
// and reading it back for history. Every station's rows are keyed by the local file's identity
// and the row's id there (db_uuid, seq), so an upload can be repeated without doubling a row.

#include <cstdint>
#include <string>
#include <vector>

#include "production/CentralConnection.h"
#include "production/PassDatabase.h"

namespace kvqor::production {

// The central tables' version, kept in kvqor_schema.
inline constexpr int kCentralSchemaVersion = 1;

// Makes the tables when they are missing (one client at a time, under an advisory lock); refuses
// a server whose tables a newer kvqor made.
Result<void> PrepareCentral(CentralConnection& connection);

// What became of a batch: rows now on the server (sent now, or already there with the same
// content), and rows whose key is there with other content (never overwritten).
struct UploadOutcome {
    std::vector<std::int64_t> uploaded;
    std::vector<std::int64_t> conflicts;
};

// Sends the rows in one transaction. The outcome only names rows the server has committed.
Result<UploadOutcome> UploadBatch(CentralConnection& connection, const std::string& dbUuid,
                                  const std::vector<NumberedRow>& rows);

// The digest that tells whether a row on the server holds the same content as the local one.
std::string RowDigest(const PassRow& row);

// The rows of the whole line that match, in the order they finished.
Result<std::vector<PassRow>> CentralHistory(CentralConnection& connection, const HistoryFilter& filter);
Result<PassSummary> CentralSummary(CentralConnection& connection, const HistoryFilter& filter);

}  // namespace kvqor::production
