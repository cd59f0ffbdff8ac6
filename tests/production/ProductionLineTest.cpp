// SPDX-License-Identifier: GPL-3.0-or-later
// Eight programmers at once on one production line, each with the simulated programmer's random
// faults and random stops: every passing chip holds its own number, no number is on two passing
// chips, and the pass record holds exactly the passes that were made.

#include <gtest/gtest.h>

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
#include "tests/support/Ok.h"

namespace kvqor::production {
namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::path(::testing::TempDir()) / "kvqor-line" / info->name();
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

struct Pass {
    PassResult result;
    std::uint64_t serial;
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
                made[static_cast<std::size_t>(s)].push_back({last, *serial});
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
    std::size_t failed = 0;
    for (const auto& passes : made) {
        ASSERT_EQ(passes.size(), std::size_t{kPassesEach});
        for (const Pass& p : passes) {
            if (p.result == PassResult::Pass) {
                EXPECT_TRUE(passing.insert(p.serial).second) << p.serial << " on two passing chips";
            } else {
                ++failed;
            }
        }
    }
    EXPECT_GT(failed, 50u);  // the faults did strike
    // Failed numbers went to the next chips: hardly more numbers spent than chips passed.
    EXPECT_LE(*passing.rbegin(), field.first + passing.size() + kStations);

    const auto found = line.database->Query({});
    ASSERT_TRUE(kvqor::test::Ok(found));
    const std::vector<PassRow>& rows = *found;
    ASSERT_EQ(rows.size(), std::size_t{kStations * kPassesEach});
    std::set<std::uint64_t> recorded;
    for (const PassRow& row : rows) {
        if (row.result == "pass")
            recorded.insert(std::stoull(row.serial));
        else
            EXPECT_FALSE(row.step.empty());
    }
    EXPECT_EQ(recorded, passing);
}

}  // namespace
}  // namespace kvqor::production
