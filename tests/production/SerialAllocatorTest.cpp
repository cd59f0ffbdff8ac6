// SPDX-License-Identifier: GPL-3.0-or-later
// Handing out serial numbers: smallest free first, given back after a failure, kept in a state
// file across restarts and shared with other processes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "production/SerialAllocator.h"

namespace kvqor::production {
namespace {

namespace fs = std::filesystem;

SerialField Field(std::uint64_t first, std::uint64_t step = 1, unsigned bytes = 4) {
    SerialField field;
    field.address = 0x100;
    field.first = first;
    field.step = step;
    field.bytes = bytes;
    return field;
}

fs::path StatePath() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::path(::testing::TempDir()) / "kvqor-serial" / info->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder / "serial.state";
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SerialAllocator, GivenBackNumbersGoFirstSmallestFirst) {
    SerialAllocator numbers(Field(100, 10));
    std::string error;
    ASSERT_TRUE(numbers.Open(error));
    EXPECT_EQ(numbers.Take(error), 100u);
    EXPECT_EQ(numbers.Take(error), 110u);
    EXPECT_EQ(numbers.Take(error), 120u);
    ASSERT_TRUE(numbers.GiveBack(120, error));
    ASSERT_TRUE(numbers.GiveBack(110, error));
    EXPECT_EQ(numbers.Peek(), 110u);
    EXPECT_EQ(numbers.Take(error), 110u);
    EXPECT_EQ(numbers.Take(error), 120u);
    EXPECT_EQ(numbers.Take(error), 130u);
}

TEST(SerialAllocator, StopsWhenTheFieldIsFull) {
    SerialAllocator numbers(Field(254, 1, 1));
    std::string error;
    ASSERT_TRUE(numbers.Open(error));
    EXPECT_EQ(numbers.Take(error), 254u);
    EXPECT_EQ(numbers.Take(error), 255u);
    EXPECT_FALSE(numbers.Take(error));
    EXPECT_NE(error.find("no serial number left"), std::string::npos) << error;
    ASSERT_TRUE(numbers.GiveBack(255, error));
    EXPECT_EQ(numbers.Take(error), 255u);
}

TEST(SerialAllocator, FirstThatDoesNotFitIsRefusedAtOpen) {
    SerialAllocator numbers(Field(256, 1, 1));
    std::string error;
    EXPECT_FALSE(numbers.Open(error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

TEST(SerialAllocator, StateFileCarriesNumbersAcrossRestarts) {
    const fs::path state = StatePath();
    std::string error;
    {
        SerialAllocator numbers(Field(1000), state.string());
        ASSERT_TRUE(numbers.Open(error));
        EXPECT_EQ(numbers.Take(error), 1000u);
        EXPECT_EQ(numbers.Take(error), 1001u);
        // Written before the number is handed out: a crash here skips 1001 but never reuses it.
        EXPECT_EQ(ReadText(state), "next 1002\nfree\n");
        ASSERT_TRUE(numbers.GiveBack(1000, error));
    }
    SerialAllocator restarted(Field(5), state.string());  // FIRST no longer counts
    ASSERT_TRUE(restarted.Open(error)) << error;
    EXPECT_EQ(restarted.Take(error), 1000u);
    EXPECT_EQ(restarted.Take(error), 1002u);
}

TEST(SerialAllocator, DamagedOrUnwritableStateFileIsAnError) {
    const fs::path state = StatePath();
    std::ofstream(state) << "next 12x\n";
    SerialAllocator damaged(Field(1), state.string());
    std::string error;
    EXPECT_FALSE(damaged.Open(error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;

    SerialAllocator nowhere(Field(1), (state.parent_path() / "missing" / "serial.state").string());
    EXPECT_FALSE(nowhere.Take(error));
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
}

TEST(SerialAllocator, ProcessesSharingAStateFileNeverGetTheSameNumber) {
    const fs::path state = StatePath();
    const fs::path out = state.parent_path();
    constexpr int kProcesses = 4;
    constexpr int kEach = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SerialAllocator numbers(Field(1), state.string());
            std::ofstream taken(out / ("taken" + std::to_string(p)));
            std::string error;
            for (int i = 0; i < kEach; ++i) {
                const auto n = numbers.Take(error);
                if (!n)
                    ::_exit(1);
                // Every other number fails and is given back, as a failed pass does.
                if (i % 2 == 0) {
                    numbers.GiveBack(*n, error);
                } else {
                    taken << *n << '\n';
                }
            }
            taken.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::uint64_t> used;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(out / ("taken" + std::to_string(p)));
        for (std::uint64_t n; in >> n;)
            EXPECT_TRUE(used.insert(n).second) << n << " handed out twice";
    }
    EXPECT_EQ(used.size(), std::size_t{kProcesses * kEach / 2});
    // Given-back numbers were reused, so no more were spent than the passes that kept one.
    EXPECT_LE(*used.rbegin(), std::uint64_t{kProcesses * kEach / 2 + kProcesses});
}

}  // namespace
}  // namespace kvqor::production
