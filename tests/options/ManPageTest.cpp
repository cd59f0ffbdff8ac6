// SPDX-License-Identifier: GPL-3.0-or-later
// Each program's manual page describes exactly the options its table has.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/CliOptions.h"
#include "sim/SimOptions.h"

namespace kvqor {
namespace {

// The option names in the tags of the page's OPTIONS section (the line after each .TP).
std::set<std::string> ManPageOptions(const std::string& page) {
    std::ifstream in(std::string(KVQOR_SOURCE_DIR) + "/packaging/man/" + page);
    EXPECT_TRUE(in) << page;
    std::set<std::string> names;
    static const std::regex kName(R"((^|[\s"])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::string line;
    bool inOptions = false, tag = false;
    while (std::getline(in, line)) {
        if (line.starts_with(".SH"))
            inOptions = line == ".SH OPTIONS";
        if (!inOptions)
            continue;
        if (tag) {
            // Roff writes a '-' as "\-".
            const std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            for (auto it = std::sregex_iterator(plain.begin(), plain.end(), kName);
                 it != std::sregex_iterator(); ++it)
                names.insert((*it)[2]);
        }
        tag = line == ".TP";
    }
    return names;
}

template <typename Target>
std::set<std::string> TableOptions(std::span<const options::Option<Target>> table) {
    std::set<std::string> names;
    for (const auto& row : table) {
        if (!row.name.shortName.empty())
            names.insert(std::string(row.name.shortName));
        names.insert(std::string(row.name.longName));
    }
    return names;
}

TEST(ManPage, ListsExactlyTheOptionsOfTheTable) {
    EXPECT_EQ(ManPageOptions("kvqor-cli.1"), TableOptions(cli::CliOptionTable()));
    EXPECT_EQ(ManPageOptions("kvqor-sim.1"), TableOptions(sim::SimOptionTable()));
}

}  // namespace
}  // namespace kvqor
