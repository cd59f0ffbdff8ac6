// SPDX-License-Identifier: GPL-3.0-or-later
// A line set up from the settings both front ends know: what is made as asked, and the refusals
// that leave nothing opened.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "production/ProductionSettings.h"
#include "tests/support/CaseName.h"
#include "tests/support/Ok.h"

namespace kvqor::production {
namespace {

namespace fs = std::filesystem;
using kvqor::test::Ok;
using kvqor::test::PrintTo;
using kvqor::test::Why;

// A folder of this test's own, gone with it.
class Folder {
public:
    Folder() {
        std::string name = (fs::path(::testing::TempDir()) / "kvqor-setup-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr)
            path_ = name;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// An AT89C51's image, blank but for code at 0100h.
struct Image {
    Image() {
        bytes.fill(0xFF);
        bytes[0x100] = 0x12;
    }
    LineTarget Target() const { return {0x0FFF, "AT89C51", &bytes}; }
    HexImage bytes;
};

TEST(SetUpLine, NothingAskedGivesALineThatOnlyNamesItsStation) {
    const auto line = SetUpLine({}, Image().Target());
    ASSERT_TRUE(Ok(line));
    EXPECT_FALSE((*line)->serial);
    EXPECT_FALSE((*line)->database);
    EXPECT_FALSE((*line)->uploader);
    EXPECT_EQ((*line)->info.station, HostName());
    EXPECT_EQ((*line)->info.operatorName, LoginName());
}

TEST(SetUpLine, MakesTheNumbersAndTheRecordAsked) {
    const Folder folder;
    const Image image;
    ProductionSettings settings;
    settings.serial = "200h,1000,step=2";
    settings.serialState = folder / "next.txt";
    settings.database = folder / "passes.db";
    settings.station = "bench-2";
    settings.operatorName = "anna";
    const auto line = SetUpLine(settings, image.Target());
    ASSERT_TRUE(Ok(line));
    ASSERT_TRUE((*line)->serial);
    EXPECT_EQ((*line)->serial->Peek(), 1000u);
    ASSERT_TRUE((*line)->database);
    EXPECT_EQ((*line)->database->Path(), settings.database);
    EXPECT_EQ((*line)->info.station, "bench-2");
    EXPECT_EQ((*line)->info.operatorName, "anna");

    // Numbers already on chips are never handed out again: a new field starts past them.
    SetUpOptions options;
    options.takenUpTo = 1004;
    settings.serialState.clear();
    const auto later = SetUpSerial(settings, image.Target(), options);
    ASSERT_TRUE(Ok(later));
    EXPECT_EQ((*later)->Peek(), 1006u);
}

struct RefusalCase {
    const char* name;
    const char* serial;
    bool overCode;
    const char* database;  // in the test's folder; "-": one that cannot be made
    const char* why;       // part of the refusal's message
};

class SetUpLineRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SetUpLineRefusal, SaysWhyAndMakesNoRecord) {
    const RefusalCase& c = GetParam();
    const Folder folder;
    const Image image;
    ProductionSettings settings;
    settings.serial = c.serial;
    settings.serialOverCode = c.overCode;
    settings.database = std::string(c.database) == "-" ? folder / "missing/passes.db" : folder / c.database;
    SetUpOptions options;
    options.overCodeHint = "; allow it";
    const auto line = SetUpLine(settings, image.Target(), options);
    ASSERT_FALSE(line);
    EXPECT_NE(Why(line).find(c.why), std::string::npos) << Why(line);
    EXPECT_FALSE(fs::exists(folder / "passes.db"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUpLineRefusal,
    ::testing::Values(RefusalCase{"FieldPastThePart", "0FFEh,1", false, "passes.db", "(AT89C51)"},
                      RefusalCase{"FieldOverCode", "0FEh,1", false, "passes.db",
                                  "lies over bytes the image uses (0100H holds 12H); allow it"},
                      RefusalCase{"RecordThatCannotBeMade", "0FEh,1", true, "-",
                                  "cannot open the pass record"}),
    kvqor::test::CaseName{});

}  // namespace
}  // namespace kvqor::production
