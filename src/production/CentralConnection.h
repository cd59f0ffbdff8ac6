// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection to the line's central PostgreSQL server, through libpq. The connection string is
// libpq's own (key=value or a postgresql:// URI), so PG* variables, ~/.pgpass, sslmode and the
// rest work as for psql. Every connect and query has a deadline and can be cut short from another
// thread, so a server that hangs only ever holds up the thread that talks to it.
// A connection is used by one thread at a time.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Result.h"

struct pg_conn;
struct pg_result;

namespace kvqor::production {

// What may be shown of a connection string: its settings as key=value, a password as "********".
// A string libpq cannot read is refused with a reason that quotes none of it.
Result<std::string> MaskedConnInfo(const std::string& conninfo);

// The rows a query gave, as text.
class PgRows {
public:
    PgRows() = default;
    explicit PgRows(pg_result* result);

    int Count() const;
    int Columns() const;
    std::string Text(int row, int column) const;  // "" for NULL
    bool IsNull(int row, int column) const;
    // The rows changed by an INSERT, UPDATE or DELETE.
    long Affected() const;

private:
    std::shared_ptr<pg_result> result_;
};

// A query's parameter: text, or NULL.
using PgParam = std::optional<std::string>;

class CentralConnection {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kQueryTimeout{10000};

    CentralConnection();
    ~CentralConnection();
    CentralConnection(const CentralConnection&) = delete;
    CentralConnection& operator=(const CentralConnection&) = delete;

    // Connects, giving up at the deadline. A failure's message names the server by its masked
    // connection string and never holds the password.
    Result<void> Connect(const std::string& conninfo, std::chrono::milliseconds timeout = kConnectTimeout);
    bool Connected() const;
    void Close();

    // One statement (or several without parameters); the connection is closed when the server does
    // not answer in time, as its state is then unknown.
    Result<PgRows> Exec(const std::string& sql, const std::vector<PgParam>& params = {},
                        std::chrono::milliseconds timeout = kQueryTimeout);

    // Makes a connect or query under way (or the next one) fail at once; safe from any thread.
    void Interrupt();
    // Takes back an Interrupt that came when nothing was under way.
    void ClearInterrupt();

    // The masked connection string of the last Connect.
    const std::string& Shown() const { return shown_; }

private:
    enum class Wait { Ready, TimedOut, Interrupted, Failed };
    Wait WaitFor(bool write, std::chrono::steady_clock::time_point deadline);
    Error Fail(const std::string& what) const;
    std::string Redacted(std::string text) const;

    pg_conn* conn_ = nullptr;
    int wake_[2] = {-1, -1};
    std::string shown_;
    std::string password_;  // only to keep it out of messages
};

}  // namespace kvqor::production
