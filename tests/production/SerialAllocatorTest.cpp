// SPDX-License-Identifier: GPL-3.0-or-later
// Handing out serial numbers: smallest free first, given back after a failure, kept in a state
// file across restarts and shared with other processes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "production/SerialAllocator.h"
#include "tests/support/CaseName.h"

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
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("kvqor-serial-" + std::to_string(::getpid())) / info->name();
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

// Children that each take numbers and write them to "taken<p>"; `setUp` gives child p its
// allocator. Returns whether every child ended well, and every number taken.
std::multiset<std::uint64_t> TakeInChildren(const fs::path& out, int processes, int each,
                                            const std::function<SerialAllocator(int)>& allocatorOf,
                                            bool giveBackEveryOther = false) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            SerialAllocator numbers = allocatorOf(p);
            std::ofstream taken(out / ("taken" + std::to_string(p)));
            for (int i = 0; i < each; ++i) {
                const auto n = Take(numbers);
                if (!n)
                    ::_exit(1);
                // Every other number fails and is given back, as a pass that sent nothing does.
                if (giveBackEveryOther && i % 2 == 0) {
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
    bool allWell = true;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        allWell &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_TRUE(allWell);
    std::multiset<std::uint64_t> used;
    for (int p = 0; p < processes; ++p) {
        std::ifstream in(out / ("taken" + std::to_string(p)));
        for (std::uint64_t n; in >> n;)
            used.insert(n);
    }
    return used;
}

std::size_t Duplicates(const std::multiset<std::uint64_t>& numbers) {
    return numbers.size() - std::set<std::uint64_t>(numbers.begin(), numbers.end()).size();
}

TEST(SerialAllocator, ProcessesReachingTheFileByDifferentNamesShareItsLock) {
    const fs::path real = StatePath();
    const fs::path folder = real.parent_path();
    // The link dangles until the first write creates the file it names.
    fs::create_directory(folder / "sub");
    fs::create_symlink("../serial.state", folder / "sub" / "link.state");
    constexpr int kEach = 25;
    const auto used = TakeInChildren(folder, 6, kEach, [&](int p) {
        switch (p % 3) {
            case 0:
                return SerialAllocator(Field(1), (folder / "sub" / "link.state").string());
            case 1:
                // A relative name, from a working directory of its own.
                EXPECT_EQ(::chdir(folder.c_str()), 0);
                return SerialAllocator(Field(1), "serial.state");
            default:
                return SerialAllocator(Field(1), real.string());
        }
    });
    EXPECT_EQ(used.size(), std::size_t{6 * kEach});
    EXPECT_EQ(Duplicates(used), 0u);
    EXPECT_TRUE(fs::is_symlink(folder / "sub" / "link.state"));
    EXPECT_EQ(ReadText(real), "next " + std::to_string(6 * kEach + 1) + "\nfree\n");
}

struct StateCase {
    const char* name;
    const char* text;
    const char* reason;
};
using kvqor::test::PrintTo;

const StateCase kBadStates[] = {
    {"FreeAtNext", "next 1000\nfree 1000\n", "free number 1000 is not below next 1000"},
    {"FreeAboveNext", "next 1000\nfree 998 1001\n", "free number 1001 is not below next 1000"},
    {"TwoNextLines", "next 1000\nnext 900\nfree\n", "more than one 'next' line"},
    {"NextWithoutNumber", "next\nfree\n", "'next' takes one number"},
    {"NextWithTwoNumbers", "next 5 6\nfree\n", "'next' takes one number"},
    {"NoNext", "free 3\n", "no 'next' line"},
    {"FreeNamedTwice", "next 10\nfree 3 3\n", "free number 3 is named twice"},
    {"TwoFreeLines", "next 10\nfree 3\nfree 4\n", "more than one 'free' line"},
    {"UnknownLine", "next 10\nfree\nlast 9\n", "unknown line 'last'"},
    {"NotANumber", "next 12x\n", "'12x' is not a number"},
    {"Negative", "next 10\nfree -1\n", "'-1' is not a number"},
};

class BadStateFile : public ::testing::TestWithParam<StateCase> {};

// Guessing which line is right could hand out a number twice: such a file is refused, and the
// file is left as it was for whoever mends it.
TEST_P(BadStateFile, IsRefusedWithItsReason) {
    const fs::path state = StatePath();
    std::ofstream(state) << GetParam().text;
    SerialAllocator numbers(Field(1), state.string());
    const auto opened = numbers.Open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.Failure().message.find(GetParam().reason), std::string::npos)
        << opened.Failure().message;
    EXPECT_FALSE(numbers.Take());
    EXPECT_EQ(ReadText(state), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(States, BadStateFile, ::testing::ValuesIn(kBadStates), kvqor::test::CaseName{});

// A device or a pipe named by mistake would otherwise be read without end or block for good.
TEST(SerialAllocator, StateFileThatIsNotARegularFileIsRefusedAtOnce) {
    const fs::path folder = StatePath().parent_path();
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    fs::create_directory(folder / "folder");
    std::ofstream(folder / "huge") << "next 5\nfree\n";
    fs::resize_file(folder / "huge", kMaxStateFileBytes + 1);
    const std::pair<fs::path, const char*> kCases[] = {
        {"/dev/zero", "not a regular file"},
        {folder / "fifo", "not a regular file"},
        {folder / "folder", "not a regular file"},
        {folder / "huge", "File too large"},
    };
    for (const auto& [path, reason] : kCases) {
        SerialAllocator numbers(Field(1), path.string());
        const auto opened = numbers.Open();
        ASSERT_FALSE(opened) << path;
        EXPECT_NE(opened.Failure().message.find(reason), std::string::npos) << opened.Failure().message;
    }
    EXPECT_FALSE(fs::exists("/dev/zero.lock"));
}

TEST(SerialAllocator, HeldLockIsWaitedForUpToItsBoundNamingTheHolder) {
    const fs::path state = StatePath();
    std::ofstream(state) << "next 7\nfree\n";
    // Another process's hold, as it looks: the lock taken, its PID written into it.
    const int holder = ::open((state.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(::write(holder, "4242\n", 5), 5);

    SerialAllocator numbers(Field(1), state.string());
    std::vector<std::string> said;
    std::chrono::milliseconds paused{0};
    StateLockWait wait;
    wait.bound = std::chrono::milliseconds(3000);
    wait.interval = std::chrono::milliseconds(100);
    wait.waiting = [&](const std::string& text) { said.push_back(text); };
    wait.pause = [&](std::chrono::milliseconds ms) { paused += ms; };
    numbers.SetLockWait(wait);
    const auto taken = numbers.Take();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.Failure().code, std::errc::timed_out);
    EXPECT_NE(taken.Failure().message.find("held by process 4242"), std::string::npos)
        << taken.Failure().message;
    EXPECT_EQ(paused, std::chrono::milliseconds(3000));
    ASSERT_EQ(said.size(), 1u);  // said once, not once per try
    EXPECT_NE(said[0].find("waiting"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("4242"), std::string::npos) << said[0];
    EXPECT_EQ(ReadText(state), "next 7\nfree\n");

    // Released between two tries: the change goes on.
    wait.pause = [&](std::chrono::milliseconds) { ::close(holder); };
    numbers.SetLockWait(wait);
    EXPECT_EQ(Take(numbers), 7u);
}

TEST(SerialAllocator, ProcessesSharingAStateFileNeverGetTheSameNumber) {
    const fs::path state = StatePath();
    constexpr int kProcesses = 4;
    constexpr int kEach = 50;
    const auto used = TakeInChildren(
        state.parent_path(), kProcesses, kEach,
        [&](int) { return SerialAllocator(Field(1), state.string()); }, true);
    EXPECT_EQ(Duplicates(used), 0u);
    EXPECT_EQ(used.size(), std::size_t{kProcesses * kEach / 2});
    // Given-back numbers were reused, so no more were spent than the passes that kept one.
    EXPECT_LE(*used.rbegin(), std::uint64_t{kProcesses * kEach / 2 + kProcesses});
}

}  // namespace
}  // namespace kvqor::production
