// SPDX-License-Identifier: GPL-3.0-or-later
// The shared option parser on a small table of its own, and kvqor-sim's options through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/OptionTable.h"
#include "sim/SimOptions.h"
#include "tests/support/CaseName.h"

namespace kvqor::options {
namespace {

// Each field is filled by one row of kTable; ports keeps every -p or --port value in the order
// given.
struct Picked {
    bool quiet = false;
    std::string out;
    std::vector<std::string> ports;
    std::string mode;
};

// The -p row has a setter of its own, --out and --mode go through SetText, and -q through SetFlag.
// An empty short name means a long form only, an empty value name makes the row a flag, and
// "fast|slow|off" is a list of choices that the parser holds a value to.
constexpr Option<Picked> kTable[] = {
    {{"-p", "--port", "PORT", "a port; give several\nfor several"},
     [](Picked& p, const std::string& value) -> Result<void> {
         // Refusing one value lets the tests see a row's own error become the whole parse's
         // problem, unchanged.
         if (value == "busy")
             return Error{"port busy is taken", {}};
         p.ports.push_back(value);
         return {};
     }},
    {{"", "--out", "FILE", "where it goes"}, SetText<Picked, &Picked::out>},
    {{"", "--mode", "fast|slow|off", "how"}, SetText<Picked, &Picked::mode>},
    {{"-q", "--quiet", "", "say less"}, SetFlag<Picked, &Picked::quiet>},
};

struct Outcome {
    Picked picked;
    std::vector<std::string> words;
    std::string problem;
};

// Parses args against kTable. Options go into picked and every other argument into words. problem
// stays empty on success and otherwise holds the failure's message, so a case can compare plain
// strings.
Outcome Scan(const std::vector<std::string>& args) {
    Outcome o;
    const Result<void> scanned = Parse(std::span<const Option<Picked>>(kTable), args, o.picked, o.words);
    o.problem = scanned ? std::string() : scanned.Failure().message;
    return o;
}

// Trace: "-p A" and "--port=B" give ports A and B. "--out" takes "-x.hex" as its value. "-" and ""
// are words. After "--" every argument is a word, so "--mode" and "-q" set nothing there. --quiet
// comes before "--" and still counts.
TEST(OptionTable, TakesEveryFormOfAnOptionAmongTheWords) {
    const Outcome o =
        Scan({"run", "-p", "A", "--port=B", "--out", "-x.hex", "-", "", "--quiet", "--", "--mode", "-q"});
    EXPECT_EQ(o.problem, "");
    EXPECT_EQ(o.picked.ports, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.picked.out, "-x.hex");  // a value may start with '-'
    EXPECT_TRUE(o.picked.quiet);
    EXPECT_EQ(o.picked.mode, "");
    EXPECT_EQ(o.words, (std::vector<std::string>{"run", "-", "", "--mode", "-q"}));
}

// name is what CaseName turns into the instance's test name.
struct ProblemCase {
    const char* name;
    std::vector<std::string> args;
    std::string problem;
};
using kvqor::test::PrintTo;

class OptionProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(OptionProblem, IsTheFirstOneFound) {
    EXPECT_EQ(Scan(GetParam().args).problem, GetParam().problem);
}

// -pA is not read as -p with value A. "InTheOrderGiven" shows that parsing stops at the refused
// port before it reaches the unknown --speed.
const ProblemCase kProblems[] = {
    {"Unknown", {"run", "--speed=9600"}, "unknown option --speed"},
    {"UnknownShort", {"-x"}, "unknown option -x"},
    {"ShortFormsAreNotJoined", {"-pA"}, "unknown option -pA"},
    {"ValueMissingAtTheEnd", {"run", "-p"}, "option -p needs a value"},
    {"EmptyValue", {"--out="}, "option --out needs a value"},
    {"ValueForAFlag", {"--quiet=yes"}, "option --quiet takes no value"},
    {"OutsideTheChoices", {"--mode", "medium"}, "option --mode takes fast, slow or off, not 'medium'"},
    {"RefusedByTheRow", {"-p", "busy"}, "port busy is taken"},
    {"InTheOrderGiven", {"-p", "busy", "--speed"}, "port busy is taken"},
};
INSTANTIATE_TEST_SUITE_P(Cases, OptionProblem, ::testing::ValuesIn(kProblems), kvqor::test::CaseName{});

// An upper-case value name like FILE yields no choices. So does one with a bar but other
// punctuation around it.
TEST(OptionTable, ChoicesAreLowerCaseWordsBetweenBars) {
    EXPECT_EQ(Choices("ihex|srec|bin"), (std::vector<std::string_view>{"ihex", "srec", "bin"}));
    EXPECT_TRUE(Choices("FILE").empty());
    EXPECT_TRUE(Choices("ADDRESS,FIRST[,format=le|be]").empty());
}

// The help column is 19. "  -p, --port PORT" is 17 characters, so two spaces bring its help to
// column 19. "      --mode fast|slow|off" is 26 characters, so its help moves to the next line. A
// '\n' inside the help also continues at column 19.
TEST(OptionTable, UsageLinesUpTheHelpAndBreaksLongEntries) {
    const std::vector<OptionName> names = NamesOf(std::span<const Option<Picked>>(kTable));
    // An entry needs two spaces before its help, else the help starts on the next line.
    EXPECT_EQ(OptionHelp(names, 19),
              "  -p, --port PORT  a port; give several\n"
              "                   for several\n"
              "      --out FILE   where it goes\n"
              "      --mode fast|slow|off\n"
              "                   how\n"
              "  -q, --quiet      say less\n");
}

}  // namespace
}  // namespace kvqor::options

namespace kvqor::sim {
namespace {

// --erase-ms 5 is stored as 5'000, a thousand times the milliseconds given. --unpaced clears
// paced. One --fault with its comma list gives one fault. --random-faults 7 sets the seed to 7.
TEST(SimOptions, SetUpTheProgrammer) {
    const Result<SimOptions> r =
        ParseSimCommandLine({"--unpaced", "--erase-ms", "5", "--code=AB123456", "--fault",
                             "nak,at=verify,reply=3,text=E013", "--random-faults", "7"});
    ASSERT_TRUE(r) << r.Failure().message;
    EXPECT_FALSE(r->settings.timing.paced);
    EXPECT_EQ(r->settings.timing.erase, 5'000);
    EXPECT_EQ(r->settings.code, "AB123456");
    EXPECT_EQ(r->faults.size(), 1u);
    EXPECT_EQ(r->seed, 7u);
    // Each bad argument list must fail with exactly this message; the last shows that a bare
    // argument is refused.
    for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--code", "SHORT"}, "the code must have eight characters: 'SHORT'"},
             {{"--baud", "12"}, "bad baud rate '12'"},
             {{"--block-ms", "-1"}, "bad time '-1'"},
             {{"--random-faults", "x"}, "bad seed 'x'"},
             {{"AT89C51"}, "unexpected argument 'AT89C51'"}}) {
        const Result<SimOptions> bad = ParseSimCommandLine(args);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.Failure().message, error);
    }
}

}  // namespace
}  // namespace kvqor::sim
