// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial numbers from a pool on the line's server, shared by every station (--serial-pool). The
// first station to name a pool defines it by its field; a station whose field differs is refused.
// A station leases a block of numbers in one transaction and numbers its chips from the block, so
// a short outage does not stop it; it tops the block up while it still has half of it, and stops
// only when the block is used up and the server cannot be reached.
//
// No number goes to two chips: a leased number has left the pool for good until the station that
// holds it puts it back, which it does only for numbers on no chip, at a clean end. A station
// that crashes loses the numbers it held (they are skipped), never more. A lease whose commit is
// not confirmed counts as lost too.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "production/CentralConnection.h"
#include "production/SerialNumbers.h"

namespace kvqor::production {

class SerialPool : public SerialNumbers {
public:
    static constexpr unsigned kDefaultLease = 10;

    SerialPool(SerialField field, std::string name, std::string conninfo, unsigned lease = kDefaultLease);
    // Puts the numbers still held back into the pool, as Close does.
    ~SerialPool() override;
    SerialPool(const SerialPool&) = delete;
    SerialPool& operator=(const SerialPool&) = delete;

    // Connects, creates the tables and the pool when they are missing, checks that the pool's
    // definition is this field (a difference is refused with std::errc::invalid_argument), and
    // takes the first lease.
    Result<void> Open();
    // Puts the numbers held back into the pool, for the next lease to take first.
    Result<void> Close();

    Result<std::uint64_t> Take() override;
    // The number of a pass that left it on no chip goes back to this station's lease.
    Result<void> GiveBack(std::uint64_t number) override;
    std::uint64_t Peek() override;
    const SerialField& Field() const override { return field_; }

    // The numbers this station holds now.
    std::size_t Held();

    // How long a top-up may hold up a pass, and how long after a failed one the next is tried.
    std::chrono::milliseconds topUpTimeout{1000};
    std::chrono::milliseconds topUpRetry{5000};
    // How long a pass with no number left waits for a lease before production stops.
    std::chrono::milliseconds leaseTimeout{CentralConnection::kQueryTimeout};

private:
    // Under mutex_: one transaction that moves up to `count` numbers from the pool to `held_`, the
    // smallest free ones first.
    Result<void> Lease(unsigned count, std::chrono::milliseconds timeout);
    Result<void> Connected(std::chrono::milliseconds timeout);
    Result<void> PutBack();
    Error PoolError(const std::string& what, const Error& why) const;

    SerialField field_;
    std::string name_;
    std::string conninfo_;
    unsigned lease_;
    CentralConnection db_;
    std::mutex mutex_;
    std::set<std::uint64_t> held_;
    std::chrono::steady_clock::time_point nextTopUp_{};
};

}  // namespace kvqor::production
