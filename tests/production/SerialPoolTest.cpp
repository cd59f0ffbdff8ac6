// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbers from a pool on a real PostgreSQL server: the first station defines the pool, a
// station with another field is refused, leases never overlap, a failed pass's number stays with
// its station, unused numbers go back at a clean end and are leased first again, and a station
// numbers through an outage as far as its lease goes, then stops before the next chip.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "production/SerialPool.h"
#include "tests/support/Ok.h"
#include "tests/support/PgServer.h"

namespace kvqor::production {
namespace {

using namespace std::chrono_literals;
using kvqor::test::Ok;
using kvqor::test::PgServer;
using kvqor::test::Why;

SerialField Field(const char* text) {
    auto field = ParseSerialField(text);
    EXPECT_TRUE(Ok(field));
    return field ? *field : SerialField{};
}

std::unique_ptr<SerialPool> Station(const PgServer& server, const char* field, unsigned lease = 4,
                                    const char* name = "line1") {
    auto pool = std::make_unique<SerialPool>(Field(field), name, server.ConnInfo(), lease);
    pool->leaseTimeout = 500ms;
    pool->topUpTimeout = 200ms;
    return pool;
}

std::vector<std::uint64_t> TakeN(SerialPool& pool, int n) {
    std::vector<std::uint64_t> out;
    for (int k = 0; k < n; ++k) {
        auto taken = pool.Take();
        EXPECT_TRUE(Ok(taken));
        if (taken)
            out.push_back(*taken);
    }
    return out;
}

TEST(SerialPool, FirstStationDefinesThePoolAndAnotherFieldIsRefused) {
    PgServer server;
    auto first = Station(server, "7F0h,1000,bytes=2,format=bcd");
    ASSERT_TRUE(Ok(first->Open()));
    EXPECT_EQ(server.Value("SELECT definition FROM kvqor_serial_pools WHERE name = 'line1'"),
              DescribeSerialField(Field("7F0h,1000,bytes=2,format=bcd")));
    auto same = Station(server, "0x7F0,1000,format=bcd,bytes=2,step=1");
    EXPECT_TRUE(Ok(same->Open()));
    for (const char* other :
         {"7F1h,1000,bytes=2,format=bcd", "7F0h,1000,bytes=3,format=bcd", "7F0h,1000,bytes=2",
          "7F0h,1000,bytes=2,format=bcd,step=2", "7F0h,2000,bytes=2,format=bcd"}) {
        auto refused = Station(server, other);
        const auto opened = refused->Open();
        ASSERT_FALSE(opened.HasValue()) << other;
        EXPECT_EQ(opened.Failure().code, std::make_error_code(std::errc::invalid_argument)) << other;
        EXPECT_NE(Why(opened).find("line1"), std::string::npos);
        EXPECT_EQ(refused->Held(), 0u);
    }
    // Another name is another pool.
    EXPECT_TRUE(Ok(Station(server, "7F0h,5,bytes=1", 4, "line2")->Open()));
}

TEST(SerialPool, AStationRoleWithTheGuidesGrantsOnlyTakesNumbersAndDefinesPools) {
    PgServer server;
    ASSERT_TRUE(Ok(Station(server, "7F0h,1,bytes=2")->Open()));  // as the admin: the tables
    server.Query(
        "CREATE ROLE station1 LOGIN; "
        "GRANT SELECT, INSERT, UPDATE ON kvqor_serial_pools TO station1; "
        "GRANT SELECT, INSERT, DELETE ON kvqor_serial_free TO station1");
    for (const char* name : {"line1", "line2"}) {
        SerialPool pool(Field("7F0h,1,bytes=2"), name, server.ConnInfo() + " user=station1", 4);
        ASSERT_TRUE(Ok(pool.Open())) << name;
        EXPECT_EQ(TakeN(pool, 1), (std::vector<std::uint64_t>{1})) << name;
        EXPECT_TRUE(Ok(pool.Close())) << name;
    }
}

TEST(SerialPool, LeasesNeverOverlapAndUnusedNumbersAreLeasedFirstAgain) {
    PgServer server;
    auto a = Station(server, "7F0h,100,bytes=2,step=2");
    auto b = Station(server, "7F0h,100,bytes=2,step=2");
    ASSERT_TRUE(Ok(a->Open()));
    ASSERT_TRUE(Ok(b->Open()));
    EXPECT_EQ(TakeN(*a, 1), (std::vector<std::uint64_t>{100}));
    EXPECT_EQ(TakeN(*b, 1), (std::vector<std::uint64_t>{108}));
    // A failed pass's number stays with its station, and goes to its next chip.
    ASSERT_TRUE(Ok(a->GiveBack(100)));
    EXPECT_EQ(TakeN(*a, 3), (std::vector<std::uint64_t>{100, 102, 104}));
    // Half the block is gone: a top-up has come, after b's block.
    EXPECT_EQ(a->Held(), 5u);
    ASSERT_TRUE(Ok(b->Close()));  // 110, 112, 114 back to the pool
    EXPECT_EQ(server.Value("SELECT string_agg(number::text, ',' ORDER BY number) FROM kvqor_serial_free"),
              "110,112,114");
    auto c = Station(server, "7F0h,100,bytes=2,step=2");
    ASSERT_TRUE(Ok(c->Open()));
    EXPECT_EQ(TakeN(*c, 4), (std::vector<std::uint64_t>{110, 112, 114, 124}));
}

TEST(SerialPool, FieldsEndIsTheEndOfThePool) {
    PgServer server;
    auto pool = Station(server, "7F0h,250,bytes=1", 4);
    ASSERT_TRUE(Ok(pool->Open()));
    EXPECT_EQ(TakeN(*pool, 6), (std::vector<std::uint64_t>{250, 251, 252, 253, 254, 255}));
    const auto none = pool->Take();
    ASSERT_FALSE(none.HasValue());
    EXPECT_NE(Why(none).find("no serial number left"), std::string::npos);
}

TEST(SerialPool, AnOutageCostsOnlyWhatTheLeaseHolds) {
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "stopped");
        PgServer server;
        auto pool = Station(server, "7F0h,1,bytes=4", 6);
        ASSERT_TRUE(Ok(pool->Open()));
        std::set<std::uint64_t> taken;
        for (std::uint64_t n : TakeN(*pool, 2))
            taken.insert(n);
        const std::size_t held = pool->Held();
        if (frozen)
            server.Freeze();
        else
            server.Stop("immediate");
        for (std::uint64_t n : TakeN(*pool, static_cast<int>(held)))
            EXPECT_TRUE(taken.insert(n).second) << n;
        const auto stopped = pool->Take();
        ASSERT_FALSE(stopped.HasValue());
        EXPECT_NE(Why(stopped).find("stopping before the next chip"), std::string::npos) << Why(stopped);
        if (frozen)
            server.Thaw();
        else
            server.Start();
        for (std::uint64_t n : TakeN(*pool, 8))
            EXPECT_TRUE(taken.insert(n).second) << n;
    }
}

TEST(SerialPool, StationsTakingAtOnceNeverShareANumber) {
    PgServer server;
    std::vector<std::uint64_t> passed[4];
    std::vector<std::thread> stations;
    for (int s = 0; s < 4; ++s) {
        stations.emplace_back([&server, &passed, s] {
            for (int run = 0; run < 3; ++run) {
                auto pool = Station(server, "7F0h,1,bytes=4", 3);
                if (!pool->Open())
                    return;
                for (int chip = 0; chip < 12; ++chip) {
                    auto n = pool->Take();
                    if (!n)
                        return;
                    if ((chip + s) % 4 == 0)
                        (void)pool->GiveBack(*n);  // a failed pass
                    else
                        passed[s].push_back(*n);
                }
            }  // a clean end puts the rest back
        });
    }
    for (auto& t : stations)
        t.join();
    std::set<std::uint64_t> all;
    std::size_t count = 0;
    for (const auto& numbers : passed) {
        count += numbers.size();
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(count, 4u * 3u * 9u);
    EXPECT_EQ(all.size(), count);
    // Clean ends lose nothing: every number ever leased is on a passing chip or free again.
    for (const auto& row : server.Query("SELECT number FROM kvqor_serial_free"))
        EXPECT_TRUE(all.insert(std::stoull(row[0])).second) << row[0];
    EXPECT_EQ(all.size(), std::stoull(server.Value("SELECT next_number FROM kvqor_serial_pools")) - 1);
}

}  // namespace
}  // namespace kvqor::production
