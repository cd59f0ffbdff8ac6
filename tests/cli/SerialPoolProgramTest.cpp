// SPDX-License-Identifier: GPL-3.0-or-later
// The real kvqor-cli numbering from a pool on a real PostgreSQL server: a station with another
// field is refused before anything is sent, and the numbers a clean end leaves go to the next
// station first.

#include <gtest/gtest.h>

#include <filesystem>

#include "production/PassDatabase.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ProgramProcess.h"
#include "tests/support/Ok.h"
#include "tests/support/PgServer.h"

namespace kvqor::cli {
namespace {

namespace fs = std::filesystem;
using namespace test;
using kvqor::test::Ok;
using kvqor::test::PgServer;

TEST(SerialPoolProgram, AnotherFieldIsRefusedAndUnusedNumbersGoToTheNextStationFirst) {
    PgServer server;
    SimProcess sim({"--unpaced", "--erase-ms", "5", "--block-ms", "1"});
    const auto station = [&](const char* name, const char* field) {
        return RunProgram({"-p",
                           sim.Port(),
                           "-d",
                           "AT89C2051",
                           "--db",
                           (TestFolder() / name).string(),
                           "--central",
                           server.ConnInfo(),
                           "--central-wait",
                           "1",
                           "--station",
                           name,
                           "--serial",
                           field,
                           "--serial-pool",
                           "line",
                           "--serial-lease",
                           "4",
                           "auto",
                           kExample});
    };
    const ProgramRun first = station("st1.db", "7F0h,100,bytes=2");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Serial : 100"), std::string::npos) << first.out;

    const ProgramRun other = station("st2.db", "7F0h,100,bytes=3");
    EXPECT_EQ(other.status, 2) << other.err;
    EXPECT_NE(other.err.find("serial pool line numbers 07F0h,100,bytes=2"), std::string::npos) << other.err;
    EXPECT_EQ(other.out.find("Auto"), std::string::npos) << other.out;

    // 101 to 103 went back at the first station's clean end; the next lease takes them first, with
    // 104 new, and gives back what it did not use.
    const ProgramRun third = station("st3.db", "0x7F0,100,bytes=2");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("Serial : 101"), std::string::npos) << third.out;
    EXPECT_EQ(server.Value("SELECT string_agg(number::text, ',' ORDER BY number) FROM kvqor_serial_free"),
              "102,103,104");
}

}  // namespace
}  // namespace kvqor::cli
