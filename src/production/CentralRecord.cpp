// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/CentralRecord.h"

#include <cstdlib>
#include <map>

#include "production/Sha256.h"

namespace kvqor::production {

namespace {

// Taken by every client that creates or upgrades the tables, for the length of that transaction.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7154205163051962921)";

// Times and names compare byte by byte whatever the server's locale, so a --since prefix selects
// the same rows as on the station.
std::string CentralColumns() {
    std::string sql;
    for (const PassColumn& c : kPassColumns) {
        sql += ",\n    \"" + std::string(c.name) + "\" text COLLATE \"C\" NOT NULL";
        if (c.name == "result")
            sql += " CHECK (result IN ('pass', 'fail', 'stop'))";
    }
    return sql;
}

// The text the digest is taken of: each column as its length in bytes, ':' and its bytes.
std::string DigestExpression(std::string_view alias) {
    std::string sql = "concat(";
    bool first = true;
    for (const PassColumn& c : kPassColumns) {
        const std::string column = std::string(alias) + ".\"" + std::string(c.name) + "\"";
        sql += (first ? "" : ", ") + std::string("octet_length(") + column + "), ':', " + column;
        first = false;
    }
    return sql + ")";
}

std::string CreateTables() {
    // kvqor_pass_digests lets a station that may only insert find out whether a row already on the
    // server is the one it sent, without reading anybody's passes.
    return std::string("BEGIN;\n") + kSchemaLock + ";\n" +
           "CREATE TABLE IF NOT EXISTS kvqor_schema (version integer NOT NULL);\n"
           "CREATE TABLE IF NOT EXISTS kvqor_passes (\n"
           "    db_uuid uuid NOT NULL,\n"
           "    seq bigint NOT NULL" +
           CentralColumns() +
           ",\n    received_at timestamptz NOT NULL DEFAULT now(),\n"
           "    PRIMARY KEY (db_uuid, seq)\n);\n"
           "CREATE INDEX IF NOT EXISTS kvqor_passes_finished_at ON kvqor_passes (finished_at);\n"
           "CREATE INDEX IF NOT EXISTS kvqor_passes_serial ON kvqor_passes (serial);\n"
           "CREATE INDEX IF NOT EXISTS kvqor_passes_station ON kvqor_passes (station, finished_at);\n"
           // The summary: failures read from a small index; the yield's groups counted from
           // statistics, so the planner hashes a few hundred groups instead of sorting every row.
           "CREATE INDEX IF NOT EXISTS kvqor_passes_failures ON kvqor_passes (finished_at, step, report)\n"
           "    WHERE result = 'fail';\n"
           "CREATE STATISTICS IF NOT EXISTS kvqor_passes_day ON (substr(finished_at, 1, 10)), station, port\n"
           "    FROM kvqor_passes;\n"
           "CREATE OR REPLACE FUNCTION kvqor_pass_digests(wanted_db uuid, wanted bigint[])\n"
           "    RETURNS TABLE (seq bigint, digest text) LANGUAGE sql STABLE SECURITY DEFINER\n"
           "    SET search_path FROM CURRENT AS $$\n"
           "    SELECT p.seq, encode(sha256(convert_to(" +
           DigestExpression("p") +
           ", 'UTF8')), 'hex')\n"
           "    FROM kvqor_passes p WHERE p.db_uuid = wanted_db AND p.seq = ANY (wanted)\n$$;\n"
           "REVOKE ALL ON FUNCTION kvqor_pass_digests(uuid, bigint[]) FROM PUBLIC;\n"
           "INSERT INTO kvqor_schema (version) SELECT " +
           std::to_string(kCentralSchemaVersion) +
           " WHERE NOT EXISTS (SELECT 1 FROM kvqor_schema);\n"
           "COMMIT;";
}

// The highest version in kvqor_schema; 0 when the table is not there.
Result<int> CentralVersion(CentralConnection& connection) {
    auto exists = connection.Exec("SELECT to_regclass('kvqor_schema') IS NOT NULL");
    if (!exists)
        return exists.Failure();
    if (exists->Text(0, 0) != "t")
        return 0;
    auto version = connection.Exec("SELECT coalesce(max(version), 0) FROM kvqor_schema");
    if (!version)
        return version.Failure();
    return std::atoi(version->Text(0, 0).c_str());
}

bool ValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        if (c == 0)
            return false;
        if (c < 0x80)
            more = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            more = 1;
        else if ((c & 0xF0) == 0xE0)
            more = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            more = 3;
        else
            return false;
        if (more > 0 && i + more >= text.size())
            return false;
        // No overlong forms, surrogates or code points past U+10FFFF: the server refuses them.
        const auto second = more > 0 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second > 0x8F))
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += more + 1;
    }
    return true;
}

// The server keeps text in UTF-8 without NUL. A programmer's report may hold any byte: such a
// value goes as one character per byte (U+0080..U+00FF, NUL as U+FFFD), so the row is still taken.
std::string ServerText(const std::string& text) {
    if (ValidUtf8(text))
        return text;
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) {
            out += "\xEF\xBF\xBD";
        } else if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A PostgreSQL array literal of text: every element quoted.
std::string ArrayLiteral(const std::vector<std::string>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        for (const char c : values[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string UploadSql() {
    std::string sql = "INSERT INTO kvqor_passes (db_uuid, seq, " + PassColumnList() +
                      ")\nSELECT $1::uuid, u.* FROM unnest($2::bigint[]";
    for (std::size_t k = 0; k < kPassColumns.size(); ++k)
        sql += ", $" + std::to_string(k + 3) + "::text[]";
    return sql + ") AS u\nON CONFLICT (db_uuid, seq) DO NOTHING RETURNING seq";
}

PassRow RowFrom(const PgRows& rows, int r) {
    PassRow row;
    int column = 0;
    for (const PassColumn& c : kPassColumns)
        row.*c.field = rows.Text(r, column++);
    return row;
}

}  // namespace

std::string RowDigest(const PassRow& row) {
    std::string text;
    for (const PassColumn& c : kPassColumns) {
        const std::string value = ServerText(row.*c.field);
        text += std::to_string(value.size()) + ":" + value;
    }
    return Sha256Hex(text);
}

Result<void> PrepareCentral(CentralConnection& connection) {
    auto refuseNewer = [&](int found) -> Result<void> {
        if (found > kCentralSchemaVersion) {
            return Error{"the central record (" + connection.Shown() +
                             ") was made by a newer kvqor (schema version " + std::to_string(found) +
                             "; this kvqor knows version " + std::to_string(kCentralSchemaVersion) + ")",
                         std::make_error_code(std::errc::protocol_not_supported)};
        }
        return {};
    };
    auto found = CentralVersion(connection);
    if (!found)
        return found.Failure();
    if (*found == kCentralSchemaVersion)
        return {};
    if (auto newer = refuseNewer(*found); !newer)
        return newer;
    if (auto created = connection.Exec(CreateTables()); !created) {
        if (connection.Connected())
            (void)connection.Exec("ROLLBACK");
        return Error{"cannot create the tables of the central record: " + created.Failure().message,
                     created.Failure().code};
    }
    found = CentralVersion(connection);
    if (!found)
        return found.Failure();
    return refuseNewer(*found);
}

Result<UploadOutcome> UploadBatch(CentralConnection& connection, const std::string& dbUuid,
                                  const std::vector<NumberedRow>& rows) {
    UploadOutcome outcome;
    if (rows.empty())
        return outcome;
    std::string seqs;
    std::vector<std::vector<std::string>> columns(kPassColumns.size());
    std::map<std::int64_t, const PassRow*> bySeq;
    for (const NumberedRow& r : rows) {
        seqs += (seqs.empty() ? "" : ",") + std::to_string(r.id);
        bySeq[r.id] = &r.row;
        for (std::size_t k = 0; k < kPassColumns.size(); ++k)
            columns[k].push_back(ServerText(r.row.*kPassColumns[k].field));
    }
    std::vector<PgParam> params = {dbUuid, "{" + seqs + "}"};
    for (const auto& column : columns)
        params.emplace_back(ArrayLiteral(column));
    static const std::string kUpload = UploadSql();
    // One statement outside a transaction block commits before its answer comes back.
    auto inserted = connection.Exec(kUpload, params);
    if (!inserted)
        return inserted.Failure();
    for (int r = 0; r < inserted->Count(); ++r) {
        const std::int64_t seq = std::atoll(inserted->Text(r, 0).c_str());
        outcome.uploaded.push_back(seq);
        bySeq.erase(seq);
    }
    if (bySeq.empty())
        return outcome;
    // Keys already taken: the same row sent before (its answer lost), or another row.
    std::string wanted;
    for (const auto& [seq, row] : bySeq)
        wanted += (wanted.empty() ? "" : ",") + std::to_string(seq);
    auto digests = connection.Exec("SELECT seq, digest FROM kvqor_pass_digests($1::uuid, $2::bigint[])",
                                   {dbUuid, "{" + wanted + "}"});
    if (!digests)
        return digests.Failure();
    for (int r = 0; r < digests->Count(); ++r) {
        const std::int64_t seq = std::atoll(digests->Text(r, 0).c_str());
        const auto it = bySeq.find(seq);
        if (it == bySeq.end())
            continue;
        (digests->Text(r, 1) == RowDigest(*it->second) ? outcome.uploaded : outcome.conflicts).push_back(seq);
        bySeq.erase(it);
    }
    // A key that was taken a moment ago and is gone now (deleted on the server) is sent again later.
    return outcome;
}

Result<std::vector<PassRow>> CentralHistory(CentralConnection& connection, const HistoryFilter& filter) {
    const FilterSql where = WhereOf(filter, '$');
    const std::vector<PgParam> params(where.values.begin(), where.values.end());
    auto rows = connection.Exec("SELECT " + PassColumnList() + " FROM kvqor_passes WHERE " + where.where +
                                    " ORDER BY finished_at, db_uuid, seq",
                                params, std::chrono::minutes(2));
    if (!rows)
        return rows.Failure();
    std::vector<PassRow> out;
    out.reserve(static_cast<std::size_t>(rows->Count()));
    for (int r = 0; r < rows->Count(); ++r)
        out.push_back(RowFrom(*rows, r));
    return out;
}

Result<PassSummary> CentralSummary(CentralConnection& connection, const HistoryFilter& filter) {
    const FilterSql where = WhereOf(filter, '$');
    const std::vector<PgParam> params(where.values.begin(), where.values.end());
    PassSummary summary;
    // Compiling the plans costs more than these two scans gain from it.
    if (auto set = connection.Exec("SET jit = off"); !set)
        return set.Failure();
    auto yield = connection.Exec(YieldSql("kvqor_passes", where), params, std::chrono::minutes(2));
    if (!yield)
        return yield.Failure();
    for (int r = 0; r < yield->Count(); ++r) {
        summary.yield.push_back({yield->Text(r, 0), yield->Text(r, 1), yield->Text(r, 2),
                                 std::atoll(yield->Text(r, 3).c_str()),
                                 std::atoll(yield->Text(r, 4).c_str())});
    }
    auto failures = connection.Exec(FailureSql("kvqor_passes", where), params, std::chrono::minutes(2));
    if (!failures)
        return failures.Failure();
    for (int r = 0; r < failures->Count(); ++r) {
        summary.failures.push_back(
            {failures->Text(r, 0), failures->Text(r, 1), std::atoll(failures->Text(r, 2).c_str())});
    }
    return summary;
}

}  // namespace kvqor::production
