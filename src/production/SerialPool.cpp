// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/SerialPool.h"

#include <charconv>
#include <optional>

namespace kvqor::production {

namespace {

// Numbers are kept as numeric, as a field of eight bytes holds more than bigint does.
constexpr const char* kCreateTables = R"(
BEGIN;
SET LOCAL client_min_messages = warning;
SELECT pg_advisory_xact_lock(hashtext('kvqor_serial_pools'));
CREATE TABLE IF NOT EXISTS kvqor_serial_pools (
    name        text PRIMARY KEY,
    definition  text NOT NULL,
    next_number numeric(20) NOT NULL,
    created_at  timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS kvqor_serial_free (
    pool   text NOT NULL REFERENCES kvqor_serial_pools (name),
    number numeric(20) NOT NULL,
    PRIMARY KEY (pool, number)
);
COMMIT;
)";

std::optional<std::uint64_t> Number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

SerialPool::SerialPool(SerialField field, std::string name, std::string conninfo, unsigned lease)
    : field_(field), name_(std::move(name)), conninfo_(std::move(conninfo)), lease_(lease == 0 ? 1 : lease) {}

SerialPool::~SerialPool() {
    (void)Close();
}

Error SerialPool::PoolError(const std::string& what, const Error& why) const {
    return {"serial pool " + name_ + ": " + what + ": " + why.message, why.code};
}

Result<void> SerialPool::Connected(std::chrono::milliseconds timeout) {
    if (db_.Connected())
        return {};
    if (auto connected = db_.Connect(conninfo_, timeout); !connected)
        return connected;
    // A lease must be on disk before its numbers go onto chips: a server that crashed after
    // confirming one it had not written would hand the same numbers out again.
    if (auto durable = db_.Exec("SET synchronous_commit = on", {}, timeout); !durable) {
        db_.Close();
        return durable.Failure();
    }
    return {};
}

Result<void> SerialPool::Open() {
    std::lock_guard guard(mutex_);
    if (auto connected = Connected(CentralConnection::kConnectTimeout); !connected)
        return PoolError("cannot reach the server", connected.Failure());
    // A station's role may not create tables: made only while they are missing.
    auto present = db_.Exec(
        "SELECT to_regclass('kvqor_serial_pools') IS NOT NULL AND "
        "to_regclass('kvqor_serial_free') IS NOT NULL");
    if (!present)
        return PoolError("cannot reach the server", present.Failure());
    if (present->Text(0, 0) != "t") {
        if (auto created = db_.Exec(kCreateTables); !created) {
            (void)db_.Exec("ROLLBACK");
            return PoolError("cannot create the tables", created.Failure());
        }
    }
    const std::string definition = DescribeSerialField(field_);
    if (auto made =
            db_.Exec("INSERT INTO kvqor_serial_pools (name, definition, next_number) VALUES ($1, $2, $3) "
                     "ON CONFLICT (name) DO NOTHING",
                     {name_, definition, std::to_string(field_.first)});
        !made)
        return PoolError("cannot create the pool", made.Failure());
    auto found = db_.Exec("SELECT definition FROM kvqor_serial_pools WHERE name = $1", {name_});
    if (!found || found->Count() != 1)
        return PoolError("cannot read the pool", found ? Error{"it is gone", {}} : found.Failure());
    if (const std::string theirs = found->Text(0, 0); theirs != definition) {
        return Error{"serial pool " + name_ + " numbers " + theirs + ", not " + definition +
                         ": give --serial as the pool has it, or name another pool",
                     std::make_error_code(std::errc::invalid_argument)};
    }
    return Lease(lease_, CentralConnection::kQueryTimeout);
}

Result<void> SerialPool::Lease(unsigned count, std::chrono::milliseconds timeout) {
    if (auto connected = Connected(timeout); !connected)
        return connected;
    const auto fail = [this](const Error& why) -> Result<void> {
        // A transaction cut off is rolled back by the server; one still open is ended here.
        if (db_.Connected())
            (void)db_.Exec("ROLLBACK");
        return why;
    };
    if (auto begun = db_.Exec("BEGIN", {}, timeout); !begun)
        return fail(begun.Failure());
    auto pool =
        db_.Exec("SELECT next_number FROM kvqor_serial_pools WHERE name = $1 FOR UPDATE", {name_}, timeout);
    if (!pool)
        return fail(pool.Failure());
    if (pool->Count() != 1)
        return fail(Error{"the pool is gone from the server", {}});
    auto freed = db_.Exec(
        "DELETE FROM kvqor_serial_free WHERE pool = $1 AND number IN "
        "(SELECT number FROM kvqor_serial_free WHERE pool = $1 ORDER BY number LIMIT $2) RETURNING number",
        {name_, std::to_string(count)}, timeout);
    if (!freed)
        return fail(freed.Failure());
    std::set<std::uint64_t> leased;
    for (int r = 0; r < freed->Count(); ++r) {
        if (const auto n = Number(freed->Text(r, 0)))
            leased.insert(*n);
    }
    // The rest from the numbers never handed out, as far as the field holds them. A next number
    // beyond what 64 bits hold is past every field's end.
    const std::optional<std::uint64_t> next = Number(pool->Text(0, 0));
    std::uint64_t fresh = 0;
    if (next && *next <= field_.Largest()) {
        const std::uint64_t room = (field_.Largest() - *next) / field_.step + 1;
        fresh = std::min<std::uint64_t>(room, count - leased.size());
        for (std::uint64_t k = 0; k < fresh; ++k)
            leased.insert(*next + k * field_.step);
        if (fresh > 0) {
            auto moved = db_.Exec(
                "UPDATE kvqor_serial_pools SET next_number = next_number + $2::numeric * $3::numeric WHERE "
                "name = $1",
                {name_, std::to_string(fresh), std::to_string(field_.step)}, timeout);
            if (!moved)
                return fail(moved.Failure());
        }
    }
    if (leased.empty()) {
        (void)fail(Error{});
        return Error{"no serial number left in the pool", {}};
    }
    // Only a commit the server confirmed makes the numbers this station's; an unconfirmed one
    // may have gone through, so its numbers are skipped rather than risked twice.
    if (auto committed = db_.Exec("COMMIT", {}, timeout); !committed) {
        db_.Close();
        return committed.Failure();
    }
    held_.insert(leased.begin(), leased.end());
    return {};
}

Result<std::uint64_t> SerialPool::Take() {
    std::lock_guard guard(mutex_);
    if (held_.empty()) {
        if (auto leased = Lease(lease_, leaseTimeout); !leased) {
            return PoolError(
                "the lease is used up and no more numbers can be had; stopping before the next chip",
                leased.Failure());
        }
    }
    const std::uint64_t number = *held_.begin();
    held_.erase(held_.begin());
    // Topped up while half the block is left, so an outage has that many chips to pass.
    const auto now = std::chrono::steady_clock::now();
    if (held_.size() < (lease_ + 1) / 2 && now >= nextTopUp_) {
        if (!Lease(lease_, topUpTimeout))
            nextTopUp_ = now + topUpRetry;
    }
    return number;
}

Result<void> SerialPool::GiveBack(std::uint64_t number) {
    std::lock_guard guard(mutex_);
    held_.insert(number);
    return {};
}

std::uint64_t SerialPool::Peek() {
    std::lock_guard guard(mutex_);
    return held_.empty() ? 0 : *held_.begin();
}

std::size_t SerialPool::Held() {
    std::lock_guard guard(mutex_);
    return held_.size();
}

Result<void> SerialPool::PutBack() {
    if (held_.empty())
        return {};
    std::string list = "{";
    for (std::uint64_t n : held_)
        list += (list.size() > 1 ? "," : "") + std::to_string(n);
    list += "}";
    if (auto connected = Connected(CentralConnection::kConnectTimeout); !connected)
        return connected;
    auto put = db_.Exec(
        "INSERT INTO kvqor_serial_free (pool, number) SELECT $1, unnest($2::numeric[]) "
        "ON CONFLICT DO NOTHING",
        {name_, list});
    if (!put)
        return put.Failure();
    held_.clear();
    return {};
}

Result<void> SerialPool::Close() {
    std::lock_guard guard(mutex_);
    auto put = PutBack();
    db_.Close();
    if (!put)
        return PoolError("cannot put the unused numbers back (they are skipped)", put.Failure());
    return {};
}

}  // namespace kvqor::production
