// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/CentralConnection.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kvqor::production {

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for a password wherever a message or a shown connection string would otherwise hold
// it.
constexpr const char* kMask = "********";

// libpq's messages end in a newline and may run over several lines.
std::string Trimmed(std::string text) {
    // Trailing newlines and spaces are dropped and inner newlines become spaces, so "a\nb\n"
    // becomes "a b" and a message stays on one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    return text;
}

// A parse error quotes the piece it could not read, which may be part of a password.
std::string WithoutQuotes(const std::string& text) {
    std::string out;
    bool inQuote = false;
    // Each quoted piece keeps its quotes but loses its text, so `bad "x=1" here` becomes `bad
    // "..." here`; an unclosed quote drops everything after it.
    for (char c : text) {
        if (c == '"') {
            out += inQuote ? "...\"" : "\"";
            inQuote = !inQuote;
        } else if (!inQuote) {
            out += c;
        }
    }
    return out;
}

std::string Quoted(const std::string& value) {
    if (!value.empty() && value.find_first_of(" '\\") == std::string::npos)
        return value;
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

struct Parsed {
    std::string shown;
    std::string password;
};

Result<Parsed> Parse(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        const std::string why = error != nullptr ? Trimmed(WithoutQuotes(error)) : "out of memory";
        PQfreemem(error);
        return Error{"cannot read the connection string: " + why,
                     std::make_error_code(std::errc::invalid_argument)};
    }
    Parsed parsed;
    // PQconninfoParse lists every keyword libpq knows, with a null val where the string set
    // nothing, so only the settings actually given are shown.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        // libpq marks a password field with dispchar "*"; its value is kept for redaction and
        // shown only as the mask.
        const bool secret = o->dispchar != nullptr && o->dispchar[0] == '*';
        if (secret)
            parsed.password = o->val;
        if (!parsed.shown.empty())
            parsed.shown += ' ';
        parsed.shown += std::string(o->keyword) + "=" + (secret ? std::string(kMask) : Quoted(o->val));
    }
    PQconninfoFree(options);
    return parsed;
}

std::string Seconds(std::chrono::milliseconds ms) {
    char text[32];
    // For example, 5000 ms gives "5.0 s".
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

}  // namespace

Result<std::string> MaskedConnInfo(const std::string& conninfo) {
    auto parsed = Parse(conninfo);
    if (!parsed)
        return parsed.Failure();
    return std::move(parsed->shown);
}

// PQclear frees the result when the last copy of this PgRows goes, so copies can be passed around
// freely.
PgRows::PgRows(pg_result* result) : result_(result, PQclear) {}

int PgRows::Count() const {
    // A default PgRows holds no result and reports 0 rows and 0 columns.
    return result_ ? PQntuples(result_.get()) : 0;
}

int PgRows::Columns() const {
    return result_ ? PQnfields(result_.get()) : 0;
}

std::string PgRows::Text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

bool PgRows::IsNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) == 1;
}

long PgRows::Affected() const {
    // PQcmdTuples gives "" for a command that reports no count, which becomes 0 here.
    const char* n = result_ ? PQcmdTuples(result_.get()) : "";
    return n[0] != '\0' ? std::atol(n) : 0;
}

CentralConnection::CentralConnection() {
    // Without the pipe both ends stay -1: the destructor closes nothing, and poll skips a negative
    // descriptor, so waits are then never interrupted.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

CentralConnection::~CentralConnection() {
    Close();
    for (int fd : wake_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool CentralConnection::Connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

void CentralConnection::Close() {
    if (conn_ != nullptr)
        PQfinish(conn_);
    conn_ = nullptr;
}

void CentralConnection::Interrupt() {
    const char b = 0;
    // The byte stays in the pipe, so every later wait sees it until ClearInterrupt drains it; a
    // write refused by a full pipe changes nothing, as one byte already wakes the wait.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
}

void CentralConnection::ClearInterrupt() {
    char buffer[64];
    // The read end is non-blocking, so the loop ends once the pipe is empty.
    while (::read(wake_[0], buffer, sizeof buffer) > 0) {
    }
}

std::string CentralConnection::Redacted(std::string text) const {
    if (password_.empty())
        return text;
    for (auto at = text.find(password_); at != std::string::npos; at = text.find(password_, at))
        text.replace(at, password_.size(), kMask);
    return text;
}

Error CentralConnection::Fail(const std::string& what) const {
    // PQconnectStartParams returns null only when libpq could not allocate a connection, which is
    // the one case with no connection to ask for a message.
    const std::string why = conn_ != nullptr ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
    return Error{Redacted(what + ": " + why), {}};
}

CentralConnection::Wait CentralConnection::WaitFor(bool write, Clock::time_point deadline) {
    for (;;) {
        // duration_cast truncates, and poll gets one millisecond more, so a wait does not end just
        // short of the deadline and spin; a poll timeout or EINTR goes round the loop back to this
        // check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        // When writing, readability also counts, as the server may answer before libpq has sent
        // everything.
        pollfd fds[2] = {{PQsocket(conn_), static_cast<short>(write ? POLLOUT | POLLIN : POLLIN), 0},
                         {wake_[0], POLLIN, 0}};
        if (fds[0].fd < 0)
            return Wait::Failed;
        const int n = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno != EINTR)
            return Wait::Failed;
        // The wake pipe is checked first, so an interrupt wins even when the socket is ready as
        // well.
        if (fds[1].revents != 0)
            return Wait::Interrupted;
        if (n > 0 && fds[0].revents != 0)
            return Wait::Ready;
    }
}

Result<void> CentralConnection::Connect(const std::string& conninfo, std::chrono::milliseconds timeout) {
    Close();
    auto parsed = Parse(conninfo);
    if (!parsed)
        return parsed.Failure();
    shown_ = parsed->shown;
    password_ = parsed->password;
    const std::string where = "cannot connect to the central record (" + shown_ + ")";
    // The whole string goes as dbname with expand_dbname set to 1, so libpq reads it as key=value
    // settings or a URI; a setting it leaves out comes from the PG* variables and libpq's
    // defaults.
    const char* keywords[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "kvqor", nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) {
        Error error = Fail(where);
        Close();
        return error;
    }
    if (const char* used = PQpass(conn_); used != nullptr && used[0] != '\0')
        password_ = used;  // from PGPASSWORD or ~/.pgpass: kept out of messages as well
    const auto deadline = Clock::now() + timeout;
    // libpq's asynchronous connect starts as if PQconnectPoll had just asked to write; each later
    // answer says which way to wait, all under one deadline for the whole handshake.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        if (polling == PGRES_POLLING_OK)
            break;
        if (polling == PGRES_POLLING_FAILED) {
            Error error = Fail(where);
            Close();
            return error;
        }
        const Wait wait = WaitFor(polling == PGRES_POLLING_WRITING, deadline);
        if (wait != Wait::Ready) {
            Close();
            if (wait == Wait::Interrupted)
                return Error{where + ": stopped", std::make_error_code(std::errc::operation_canceled)};
            if (wait == Wait::TimedOut) {
                return Error{where + ": no answer within " + Seconds(timeout),
                             std::make_error_code(std::errc::timed_out)};
            }
            return Error{where + ": the connection broke",
                         std::make_error_code(std::errc::connection_aborted)};
        }
        polling = PQconnectPoll(conn_);
    }
    // The server's notices ("already exists, skipping") are not for the station's terminal.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Non-blocking mode lets Exec send through PQflush and wait on the socket itself, so the
    // deadline and Interrupt also hold while a query is being sent.
    if (PQsetnonblocking(conn_, 1) != 0) {
        Error error = Fail(where);
        Close();
        return error;
    }
    return {};
}

Result<PgRows> CentralConnection::Exec(const std::string& sql, const std::vector<PgParam>& params,
                                       std::chrono::milliseconds timeout) {
    if (!Connected()) {
        return Error{"not connected to the central record", std::make_error_code(std::errc::not_connected)};
    }
    const auto deadline = Clock::now() + timeout;
    // A wait that did not end in Ready leaves the exchange with the server at an unknown point, so
    // the connection is closed and the caller has to Connect again.
    auto broken = [&](Wait wait) -> Error {
        Close();
        if (wait == Wait::Interrupted)
            return Error{"the central record: stopped", std::make_error_code(std::errc::operation_canceled)};
        if (wait == Wait::TimedOut) {
            return Error{"the central record did not answer within " + Seconds(timeout),
                         std::make_error_code(std::errc::timed_out)};
        }
        return Error{"the connection to the central record broke",
                     std::make_error_code(std::errc::connection_aborted)};
    };
    int sent = 0;
    // Without parameters, PQsendQuery may carry several statements. With them, each PgParam is
    // sent as text, and nullopt becomes a null pointer, which libpq sends as NULL.
    if (params.empty()) {
        sent = PQsendQuery(conn_, sql.c_str());
    } else {
        std::vector<const char*> values;
        for (const PgParam& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        sent = PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    }
    if (sent != 1) {
        Error error = Fail("the central record");
        Close();
        return error;
    }
    for (;;) {
        // PQflush returns 1 while output is still queued; input is consumed between tries, since
        // the server may be waiting for its earlier answers to be read.
        const int flushed = PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            Error error = Fail("the central record");
            Close();
            return error;
        }
        if (const Wait wait = WaitFor(true, deadline); wait != Wait::Ready)
            return broken(wait);
        if (PQconsumeInput(conn_) != 1)
            return broken(Wait::Failed);
    }
    PgRows last;
    std::optional<Error> failed;
    for (;;) {
        // PQgetResult would block while libpq is busy, so the socket is waited on first and input
        // is read until a whole result has arrived.
        while (PQisBusy(conn_) == 1) {
            if (const Wait wait = WaitFor(false, deadline); wait != Wait::Ready)
                return broken(wait);
            if (PQconsumeInput(conn_) != 1) {
                Error error = Fail("the central record");
                Close();
                return error;
            }
        }
        // Every result must be fetched until null before the connection takes another command. The
        // first error is kept while the rest are drained, and on success the last result is
        // returned, for example the rows of the final SELECT in a multi-statement string.
        PGresult* result = PQgetResult(conn_);
        if (result == nullptr)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed)
            failed = Error{Redacted("the central record: " + Trimmed(PQresultErrorMessage(result))), {}};
        last = PgRows(result);
    }
    if (failed)
        return *failed;
    return last;
}

}  // namespace kvqor::production
