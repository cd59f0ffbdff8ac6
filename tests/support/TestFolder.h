// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of the running test's own, empty, under a folder of this process's own in the
// system's temporary folder: two runs of the same suite at once (two checkouts on one machine)
// never share or remove each other's files. The process's folder goes when the process ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvqor::test {

// `group` names the suite's folders ("kvqor-cli"); the test's is named after the test.
inline std::filesystem::path OwnTestFolder(const std::string& group) {
    struct ProcessFolder {
        std::filesystem::path path;
        ~ProcessFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const ProcessFolder process{std::filesystem::path(::testing::TempDir()) /
                                       (group + "-" + std::to_string(::getpid()))};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "shared";
    for (char& c : name) {
        if (c == '/')
            c = '_';  // a parameterised test's name
    }
    const std::filesystem::path folder = process.path / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace kvqor::test
