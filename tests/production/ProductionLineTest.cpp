// SPDX-License-Identifier: GPL-3.0-or-later
// Eight programmers at once on one production line, each with the simulated programmer's random
// faults and random stops: every passing chip holds its own number, no number is on two passing
// chips, and the pass record holds exactly the passes that were made.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "device/Catalogue.h"
#include "ops/Session.h"
#include "production/ProductionLine.h"
#include "sim/Bench.h"
#include "tests/ops/RecordingDisplay.h"
#include "tests/support/CaseName.h"
#include "tests/support/Ok.h"

namespace kvqor::production {
namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("kvqor-line-" + std::to_string(::getpid())) / info->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// One programmer's share: its bench, session and tracker on a thread of its own.
struct Station {
    Station(ProductionLine& line, int index)
        : tracker(line, PortInfo{"sim" + std::to_string(index + 1), "", "", "AT89C1051", "auto"}) {
        session.AttachWire(&bench.wire, "sim");
        session.ReadVersion();
        session.GetWorkspace().SelectDeviceChange(static_cast<int>(*FindDevice("AT89C1051")));
        for (std::size_t a = 0; a < 0x400; ++a)
            session.GetWorkspace().Buffer.HexBuffer[a] =
                static_cast<std::uint8_t>(a * 13 + static_cast<std::size_t>(index));
        session.SetPassHooks(&tracker);
        tracker.Port().programmer = session.QorCode();
    }

    sim::Bench bench;
    RecordingDisplay display;
    kvqor::Session session{bench.host, display};
    PassTracker tracker;
};

struct EndingCase {
    const char* name;
    std::optional<sim::Fault> fault;
    int stopOnLine;  // the result line whose first text brings a stop, as SIGTERM does; 0: none
    const char* result;
    const char* step;
    bool spent;  // the chip may carry the number: it is not handed out again
};
using kvqor::test::PrintTo;

// The field lies in the last of the part's 64-byte blocks (3C0h-3FFh): the programmer asks for
// it with its reply 15, and has written it when it sends reply 16.
const EndingCase kEndings[] = {
    {"NakOnErase", sim::NakWith({sim::Exchange::Erase, 0}, "E001"), 0, "fail", "erase", false},
    {"StopDuringErase", sim::Delayed({sim::Exchange::Erase, 0}, 3'000'000), 1, "stop", "erase", false},
    {"NakBeforeTheFieldBlock", sim::NakWith({sim::Exchange::Program, 15}, "E002"), 0, "fail", "program",
     false},
    {"NakAfterTheFieldBlock", sim::NakWith({sim::Exchange::Program, 16}, "E003"), 0, "fail", "program", true},
    {"NakOnVerify", sim::NakWith({sim::Exchange::Verify, 0}, "E004"), 0, "fail", "verify", true},
    {"SilenceOnLock", sim::Silence({sim::Exchange::Lock, 0}), 0, "fail", "lock", true},
    {"StopDuringLock", sim::Delayed({sim::Exchange::Lock, 0}, 3'000'000), 5, "stop", "lock", true},
};

class PassEnding : public ::testing::TestWithParam<EndingCase> {};

// A number is given back only when it cannot be on the chip; a chip stopped or failed after its
// field was sent keeps it, and the next chip gets a new one.
TEST_P(PassEnding, GivesTheNumberBackOnlyWhenTheChipCannotCarryIt) {
    const EndingCase& c = GetParam();
    const fs::path folder = Folder();
    ProductionLine line;
    SerialField field;
    field.address = 0x3F8;
    field.first = 5000;
    line.serial = std::make_unique<SerialAllocator>(field, (folder / "serial.state").string());
    line.database = std::make_unique<PassDatabase>();
    ASSERT_TRUE(kvqor::test::Ok(line.database->Open((folder / "passes.db").string())));
    Station station(line, 0);
    sim::Bench& bench = station.bench;
    bool stopAsked = false;
    station.display.onSetLine = [&](int n, std::string_view text) {
        if (n == c.stopOnLine && !text.empty() && !stopAsked) {
            stopAsked = true;
            bench.clock.After(100, [&] { station.session.Terminate(); });
        }
    };
    station.display.onPassEnded = [&](bool passed) {
        if (passed)
            station.session.StopRunClick();  // Exit after the one pass
    };
    auto runPass = [&] {
        bench.clock.After(0, [&] { station.session.StartRunClick(); });
        station.session.RunOperation(Operation::Auto);
        return station.tracker.LastSerial().value_or(0);
    };
    if (c.fault)
        bench.programmer.Faults().Add(*c.fault);
    ASSERT_EQ(runPass(), 5000u);
    EXPECT_EQ(station.tracker.LastSerialSpent(), c.spent);
    const auto& chip = bench.programmer.Chip("01").Memory();
    const std::vector<std::uint8_t> bytes = EncodeSerial(field, 5000).Value();
    EXPECT_EQ(std::equal(bytes.begin(), bytes.end(), chip.begin() + field.address), c.spent)
        << "the chip carries the number exactly when it is spent";

    bench.programmer.Faults() = sim::FaultPlan();
    station.display.onSetLine = nullptr;
    EXPECT_EQ(runPass(), c.spent ? 5001u : 5000u);

    const auto rows = line.database->Query({});
    ASSERT_TRUE(kvqor::test::Ok(rows));
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].result, c.result);
    EXPECT_EQ((*rows)[0].step, c.step);
    EXPECT_EQ((*rows)[0].serial, c.spent ? "5000" : "") << "a row names the number only when it is spent";
}

INSTANTIATE_TEST_SUITE_P(Endings, PassEnding, ::testing::ValuesIn(kEndings), kvqor::test::CaseName{});

struct Pass {
    PassResult result;
    std::uint64_t serial;
    bool spent;
};

TEST(ProductionLine, EightProgrammersWithRandomFaultsNeverShareANumber) {
    constexpr int kStations = 8;
    constexpr int kPassesEach = 125;
    const fs::path folder = Folder();
    ProductionLine line;
    SerialField field;
    field.address = 0x3F8;
    field.first = 5000;
    field.bytes = 4;
    line.serial = std::make_unique<SerialAllocator>(field, (folder / "serial.state").string());
    line.database = std::make_unique<PassDatabase>();
    ASSERT_TRUE(kvqor::test::Ok(line.database->Open((folder / "passes.db").string())));

    std::vector<std::vector<Pass>> made(kStations);
    std::vector<std::string> failures(kStations);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            auto station = std::make_unique<Station>(line, s);
            std::mt19937_64 rng(static_cast<std::uint64_t>(s) * 104729 + 17);
            PassResult last = PassResult::Pass;
            station->display.onPassEnded = [&](bool passed) {
                last = passed ? PassResult::Pass : PassResult::Fail;
                if (passed)
                    station->session.StopRunClick();  // Exit after the one pass
            };
            for (int k = 0; k < kPassesEach; ++k) {
                sim::Bench& bench = station->bench;
                bench.programmer.Faults() = sim::FaultPlan();
                if (rng() % 3 == 0) {
                    sim::RandomFaultSettings settings;
                    settings.kinds = {sim::FaultKind::Silence, sim::FaultKind::Nak,
                                      sim::FaultKind::Byte,    sim::FaultKind::Garbage,
                                      sim::FaultKind::NonHex,  sim::FaultKind::LowerCase,
                                      sim::FaultKind::DropLine};
                    bench.programmer.Faults() = sim::RandomFaultPlan(rng(), settings);
                }
                if (rng() % 8 == 0) {
                    const bool yes = rng() % 4 != 0;
                    bench.clock.After(static_cast<Millis>(rng() % 1500), [&, k, yes] {
                        if (station->session.State() == RunState::Pass) {
                            bench.host.AnswerNext(yes);
                            station->session.StopRunClick();
                        }
                    });
                }
                bench.clock.After(0, [&] { station->session.StartRunClick(); });
                station->session.RunOperation(Operation::Auto);
                if (!bench.wire.IsOpen())
                    bench.wire.Reopen();
                if (!station->tracker.Error().empty()) {
                    failures[static_cast<std::size_t>(s)] = station->tracker.Error();
                    return;
                }
                const auto serial = station->tracker.LastSerial();
                if (!serial) {
                    failures[static_cast<std::size_t>(s)] = "a pass without a number";
                    return;
                }
                made[static_cast<std::size_t>(s)].push_back(
                    {last, *serial, station->tracker.LastSerialSpent()});
                if (last == PassResult::Pass) {
                    const std::vector<std::uint8_t> expected = EncodeSerial(field, *serial).Value();
                    const auto& chip = bench.programmer.Chip("01").Memory();
                    if (!std::equal(expected.begin(), expected.end(), chip.begin() + field.address))
                        failures[static_cast<std::size_t>(s)] = "chip lacks " + std::to_string(*serial);
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::string& f : failures)
        ASSERT_EQ(f, "");

    std::set<std::uint64_t> passing;
    std::set<std::uint64_t> carried;  // on passing chips and on chips stopped after their field went out
    std::size_t failed = 0;
    for (const auto& passes : made) {
        ASSERT_EQ(passes.size(), std::size_t{kPassesEach});
        for (const Pass& p : passes) {
            if (p.spent) {
                EXPECT_TRUE(carried.insert(p.serial).second) << p.serial << " on two chips";
            }
            if (p.result == PassResult::Pass)
                passing.insert(p.serial);
            else
                ++failed;
        }
    }
    EXPECT_GT(failed, 50u);  // the faults did strike
    // Numbers that never reached a chip went to the next chips: no more numbers used than chips
    // that may carry one.
    EXPECT_LE(*carried.rbegin(), field.first + carried.size() + kStations);

    const auto found = line.database->Query({});
    ASSERT_TRUE(kvqor::test::Ok(found));
    const std::vector<PassRow>& rows = *found;
    ASSERT_EQ(rows.size(), std::size_t{kStations * kPassesEach});
    std::set<std::uint64_t> recorded;
    std::set<std::uint64_t> recordedCarried;
    for (const PassRow& row : rows) {
        if (row.result == "pass")
            recorded.insert(std::stoull(row.serial));
        else
            EXPECT_FALSE(row.step.empty());
        if (!row.serial.empty())
            recordedCarried.insert(std::stoull(row.serial));
    }
    EXPECT_EQ(recorded, passing);
    EXPECT_EQ(recordedCarried, carried);
}

}  // namespace
}  // namespace kvqor::production
