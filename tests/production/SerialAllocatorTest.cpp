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

// The number taken, or nothing once none is left.
std::optional<std::uint64_t> Take(SerialAllocator& numbers) {
    const auto n = numbers.Take();
    return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SerialAllocator, GivenBackNumbersGoFirstSmallestFirst) {
    SerialAllocator numbers(Field(100, 10));
    ASSERT_TRUE(numbers.Open());
    EXPECT_EQ(Take(numbers), 100u);
    EXPECT_EQ(Take(numbers), 110u);
    EXPECT_EQ(Take(numbers), 120u);
    ASSERT_TRUE(numbers.GiveBack(120));
    ASSERT_TRUE(numbers.GiveBack(110));
    EXPECT_EQ(numbers.Peek(), 110u);
    EXPECT_EQ(Take(numbers), 110u);
    EXPECT_EQ(Take(numbers), 120u);
    EXPECT_EQ(Take(numbers), 130u);
}

TEST(SerialAllocator, StopsWhenTheFieldIsFull) {
    SerialAllocator numbers(Field(254, 1, 1));
    ASSERT_TRUE(numbers.Open());
    EXPECT_EQ(Take(numbers), 254u);
    EXPECT_EQ(Take(numbers), 255u);
    const auto none = numbers.Take();
    ASSERT_FALSE(none);
    EXPECT_NE(none.Failure().message.find("no serial number left"), std::string::npos)
        << none.Failure().message;
    ASSERT_TRUE(numbers.GiveBack(255));
    EXPECT_EQ(Take(numbers), 255u);
}

TEST(SerialAllocator, FirstThatDoesNotFitIsRefusedAtOpen) {
    SerialAllocator numbers(Field(256, 1, 1));
    const auto opened = numbers.Open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.Failure().message.find("does not fit"), std::string::npos) << opened.Failure().message;
}

TEST(SerialAllocator, StateFileCarriesNumbersAcrossRestarts) {
    const fs::path state = StatePath();
    {
        SerialAllocator numbers(Field(1000), state.string());
        ASSERT_TRUE(numbers.Open());
        EXPECT_EQ(Take(numbers), 1000u);
        EXPECT_EQ(Take(numbers), 1001u);
        // Written before the number is handed out: a crash here skips 1001 but never reuses it.
        EXPECT_EQ(ReadText(state), "next 1002\nfree\n");
        ASSERT_TRUE(numbers.GiveBack(1000));
    }
    SerialAllocator restarted(Field(5), state.string());  // FIRST no longer counts
    ASSERT_TRUE(restarted.Open());
    EXPECT_EQ(Take(restarted), 1000u);
    EXPECT_EQ(Take(restarted), 1002u);
}

TEST(SerialAllocator, DamagedOrUnwritableStateFileIsAnError) {
    const fs::path state = StatePath();
    std::ofstream(state) << "next 12x\n";
    SerialAllocator damaged(Field(1), state.string());
    const auto opened = damaged.Open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.Failure().message.find("damaged"), std::string::npos) << opened.Failure().message;

    // The system's reason comes along with the message.
    SerialAllocator nowhere(Field(1), (state.parent_path() / "missing" / "serial.state").string());
    const auto taken = nowhere.Take();
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.Failure().message.find("cannot"), std::string::npos) << taken.Failure().message;
    EXPECT_EQ(taken.Failure().code, std::errc::no_such_file_or_directory);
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
            for (int i = 0; i < kEach; ++i) {
                const auto n = Take(numbers);
                if (!n)
                    ::_exit(1);
                // Every other number fails and is given back, as a failed pass does.
                if (i % 2 == 0) {
                    (void)numbers.GiveBack(*n);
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
