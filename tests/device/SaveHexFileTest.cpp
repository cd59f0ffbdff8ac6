// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "device/Workspace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tests/support/Ok.h"

namespace kvqor {
namespace {

using test::TempFolder;

// Contents written before a save that is expected to fail, so the test can show that the failed
// save left the file untouched.
const std::string kOld = "the old file\n";

// Each test gets a fresh TempFolder and a Workspace whose whole buffer holds 0x5A with part 5
// chosen. The saved text is therefore far longer than the 4096-byte limit used below.
class SaveHexFile : public ::testing::Test {
protected:
    SaveHexFile() {
        // A fixed fill gives every test the same known text to compare against SaveHexText().
        ws_.Buffer.HexBuffer.fill(0x5A);
        ws_.SelectDeviceChange(5);  // AT89C55: 1280 records, about 57 KB
    }

    // Runs the save in a child process that first applies `limit` (a file size limit, another
    // user), so the limit never touches the test process. Returns the child's report.
    template <typename Limit>
    Result<void> SaveInChild(const std::filesystem::path& path, Limit limit) {
        // The child's Result lives in a separate address space after fork, so its outcome comes
        // back as text through this pipe.
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        // The child inherits a copy of ws_, so it saves exactly the text the parent expects.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The limit is applied before the save, so setrlimit or the change of user affects
            // only this child's save.
            limit();
            const Result<void> saved = ws_.SaveHexFile(path);
            // Success is sent as nothing at all; a failure is sent as the numeric error code, a
            // space, then the message, which may itself contain spaces.
            const std::string out =
                saved ? "" : std::to_string(saved.Failure().code.value()) + " " + saved.Failure().message;
            (void)!::write(fds[1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent has already closed its write end, so read returns 0 once the child exits.
        // Without that close the loop would never see end of file.
        std::string out;
        char buf[512];
        for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(got));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed or was killed sends nothing, and that would otherwise read as a
        // successful save.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        if (out.empty())
            return {};
        // The text is split at the first space only, so spaces inside the message survive.
        const auto space = out.find(' ');
        // The code is rebuilt in generic_category so it compares equal to
        // std::make_error_code(std::errc), which uses that same category.
        return Error{out.substr(space + 1), {std::stoi(out.substr(0, space)), std::generic_category()}};
    }

    // The message is the error box's text; the system's reason travels with it as its code.
    static void ExpectSaveError(const Result<void>& saved, const std::filesystem::path& path,
                                std::errc reason) {
        // ASSERT_FALSE returns only from this helper; the calling test carries on with its own
        // checks.
        ASSERT_FALSE(saved);
        const std::error_code code = std::make_error_code(reason);
        EXPECT_EQ(saved.Failure().code, code);
        // For /dev/full the message is "Save File Error!!!\n/dev/full: " followed by the system's
        // text for no_space_on_device.
        EXPECT_EQ(saved.Failure().message, "Save File Error!!!\n" + path.string() + ": " + code.message());
    }

    TempFolder folder_;
    Workspace ws_;
};

TEST_F(SaveHexFile, WritesTheNameAsTyped) {
    // The name has no extension, and none is added; Names() shows that no second or temporary file
    // remains.
    EXPECT_TRUE(ws_.SaveHexFile(folder_ / "firmware"));
    EXPECT_EQ(test::ReadWholeFile(folder_ / "firmware"), ws_.SaveHexText());
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"firmware"});
}

TEST_F(SaveHexFile, ReplacesAnExistingFileAndKeepsItsPermissions) {
    // The 0640 mode differs from what a newly created file usually gets, so keeping it shows the
    // save carried the old permissions over.
    test::WriteWholeFile(folder_ / "old.hex", kOld);
    ::chmod((folder_ / "old.hex").c_str(), 0640);
    EXPECT_TRUE(ws_.SaveHexFile(folder_ / "old.hex"));
    EXPECT_EQ(test::ReadWholeFile(folder_ / "old.hex"), ws_.SaveHexText());
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "old.hex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.hex"});
}

TEST_F(SaveHexFile, ThroughALinkReplacesTheLinkedFile) {
    test::WriteWholeFile(folder_ / "real.hex", kOld);
    // The link target is relative, so it resolves against the link's own folder.
    std::filesystem::create_symlink("real.hex", folder_ / "link.hex");
    EXPECT_TRUE(ws_.SaveHexFile(folder_ / "link.hex"));
    // The link is still a link: the save wrote through it rather than replacing it with a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.hex"));
    EXPECT_EQ(test::ReadWholeFile(folder_ / "real.hex"), ws_.SaveHexText());
}

TEST_F(SaveHexFile, FullDeviceReportsTheError) {
    // The test needs the kernel's always-full character device.
    if (!std::filesystem::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    ExpectSaveError(ws_.SaveHexFile("/dev/full"), "/dev/full", std::errc::no_space_on_device);
    // The device node is still a character file, so the failed save did not replace it with a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(SaveHexFile, DiskFullHalfwayLeavesTheOldFileIntact) {
    test::WriteWholeFile(folder_ / "old.hex", kOld);
    const Result<void> report = SaveInChild(folder_ / "old.hex", [] {
        // Writes past 4 KiB fail as on a full disk (with EFBIG instead of a signal).
        ::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are equal, so the child cannot raise its own limit back.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    // A write past RLIMIT_FSIZE with SIGXFSZ ignored fails with EFBIG, which maps to
    // std::errc::file_too_large.
    ExpectSaveError(report, folder_ / "old.hex", std::errc::file_too_large);
    EXPECT_EQ(test::ReadWholeFile(folder_ / "old.hex"), kOld);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.hex"});  // no temporary file left
}

TEST_F(SaveHexFile, ReadOnlyFolderLeavesTheOldFileIntact) {
    test::WriteWholeFile(folder_ / "old.hex", kOld);
    ::chmod(folder_.Path().c_str(), 0555);
    const Result<void> report = SaveInChild(folder_ / "old.hex", [] {
        // Root writes into any folder: save as an ordinary user.
        if (::geteuid() == 0) {
            (void)!::setgid(65534);
            (void)!::setuid(65534);
        }
    });
    ExpectSaveError(report, folder_ / "old.hex", std::errc::permission_denied);
    EXPECT_EQ(test::ReadWholeFile(folder_ / "old.hex"), kOld);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"old.hex"});
}

TEST_F(SaveHexFile, PipeThatNobodyReadsFailsInsteadOfHanging) {
    // A non-blocking write-only open of a FIFO with no reader fails with ENXIO, where a blocking
    // open would wait forever for a reader.
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    ExpectSaveError(ws_.SaveHexFile(folder_ / "pipe"), folder_ / "pipe",
                    std::errc::no_such_device_or_address);
}

TEST_F(SaveHexFile, MissingFolderReportsTheError) {
    // The parent folder "no" does not exist, so the file cannot be created.
    ExpectSaveError(ws_.SaveHexFile(folder_ / "no" / "x.hex"), folder_ / "no" / "x.hex",
                    std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kvqor
