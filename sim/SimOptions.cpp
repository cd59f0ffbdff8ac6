// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimOptions.h"

#include <charconv>
#include <string_view>

namespace kvqor::sim {

namespace {

// Succeeds only when from_chars takes the whole text. "12x" and "" fail, and so does a value that
// overflows T. For an unsigned T, "-5" fails, while a signed T accepts it and the caller must
// check the range.
template <typename T>
bool Number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// A time in milliseconds, stored in microseconds.
Result<void> Millis(const std::string& text, Micros& out) {
    long number = 0;
    // Accepts 0 to 600000 ms. For example, "20" is stored as 20000 us, and the largest value,
    // 600000000 us, fits in a long.
    if (!Number(text, number) || number < 0 || number > 600'000)
        return Error{"bad time '" + text + "'", {}};
    out = number * 1000;
    return {};
}

// Printed before the option list that SimUsageText builds from the table.
constexpr std::string_view kUsageHead =
    R"(Usage: kvqor-sim [options]
Serves a simulated KV-QOR programmer on a pseudo-terminal until stopped (Ctrl-C).
Prints the pseudo-terminal's path on standard output; open it as the serial port.

)";

// Passed to options::OptionHelp with every option name when the usage text is built.
constexpr std::size_t kHelpColumn = 24;

using Row = options::Option<SimOptions>;
using options::SetFlag;
using options::SetText;

// Every option of kvqor-sim: the parser and the usage text read this table.
constexpr Row kOptionTable[] = {
    {{"", "--link", "PATH", "also make PATH a symlink to the pseudo-terminal"},
     SetText<SimOptions, &SimOptions::link>},
    {{"", "--part", "NAME",
      "hold this part in the socket, e.g. AT89C51\n"
      "(default: whatever part a command names)"},
     SetText<SimOptions, &SimOptions::part>},
    {{"", "--code", "CODE", "the programmer's eight-character code (default SM030101)"},
     [](SimOptions& o, const std::string& text) -> Result<void> {
         // Only the length is checked: any eight bytes are taken as the code, with no check on
         // which characters they are.
         if (text.size() != 8)
             return Error{"the code must have eight characters: '" + text + "'", {}};
         o.settings.code = text;
         return {};
     }},
    {{"", "--baud", "N", "line rate the answers are paced at (default 19200)"},
     [](SimOptions& o, const std::string& text) -> Result<void> {
         long number = 0;
         // Rates from 50 to 4000000 are accepted. Anything else, including text that is not a
         // whole number, is refused.
         if (!Number(text, number) || number < 50 || number > 4'000'000)
             return Error{"bad baud rate '" + text + "'", {}};
         o.settings.timing.baud = number;
         return {};
     }},
    {{"", "--unpaced", "", "answer as fast as the pseudo-terminal takes it"},
     [](SimOptions& o, const std::string&) -> Result<void> {
         // Clears pacing; the timing fields for erase, blocks and so on are left as they are.
         o.settings.timing.paced = false;
         return {};
     }},
    {{"", "--erase-ms", "N", "time an erase takes (default 200)"},
     [](SimOptions& o, const std::string& text) { return Millis(text, o.settings.timing.erase); }},
    {{"", "--block-ms", "N", "time programming one 64-byte block takes (default 20)"},
     [](SimOptions& o, const std::string& text) { return Millis(text, o.settings.timing.programBlock); }},
    {{"", "--lower-case", "", "answer hex digits in lower case"},
     [](SimOptions& o, const std::string&) -> Result<void> {
         o.settings.lowerCaseHex = true;
         return {};
     }},
    {{"", "--report-in-verdict", "",
      "program and verify take every block and report the first\n"
      "failing cell after the transfer instead of at once"},
     [](SimOptions& o, const std::string&) -> Result<void> {
         o.settings.reportInVerdict = true;
         return {};
     }},
    {{"", "--fault", "FAULT",
      "commit a fault; may be repeated. FAULT is a kind and keys:\n"
      "  kinds: silence delay nak byte garbage badsum nonhex lower drop\n"
      "         stall (stop reading the line; ms=N: repeat the\n"
      "         answer every N ms meanwhile)\n"
      "         trickle (take one character every ms=N, default 100)\n"
      "  keys:  at=identify|erase|blank|program|verify|read|lock|\n"
      "            readfuse|readlock|writefuse|any\n"
      "         reply=N|verdict  text=...  byte=HH  after=N\n"
      "         ms=N  times=N (0: always)  skip=N\n"
      "e.g. --fault nak,at=verify,reply=3,text=E013\n"
      "     --fault drop,at=read,reply=2,after=10\n"
      "     --fault stall,at=program,reply=1,ms=5"},
     [](SimOptions& o, const std::string& text) -> Result<void> {
         // ParseFault's own message is kept and prefixed with the text as given, so the user sees
         // which --fault word failed.
         const Result<Fault> fault = ParseFault(text);
         if (!fault)
             return Error{"bad fault '" + text + "': " + fault.Failure().message, {}};
         o.faults.push_back(*fault);
         return {};
     }},
    {{"", "--random-faults", "SEED", "commit faults drawn at random from SEED"},
     [](SimOptions& o, const std::string& text) -> Result<void> {
         std::uint64_t seed = 0;
         // Any value that fits in 64 bits is a seed; a sign or other trailing text makes it fail.
         if (!Number(text, seed))
             return Error{"bad seed '" + text + "'", {}};
         // main replaces the fault plan with the random one before adding each --fault, so
         // explicit faults always join the random plan, whatever order they come in.
         o.seed = seed;
         return {};
     }},
    {{"", "--verbose", "", "log each command on standard error"}, SetFlag<SimOptions, &SimOptions::verbose>},
    {{"", "--record", "FILE", "write every byte the PC sends to FILE"},
     SetText<SimOptions, &SimOptions::record>},
    {{"", "--help", "", "show this text"}, SetFlag<SimOptions, &SimOptions::help>},
    {{"", "--version", "", "show the version"}, SetFlag<SimOptions, &SimOptions::version>},
};

}  // namespace

std::span<const options::Option<SimOptions>> SimOptionTable() {
    return kOptionTable;
}

// options::Parse fills o and collects the words that are not options. kvqor-sim takes no
// positional arguments, so any such word is an error, and only the first one is named.
Result<SimOptions> ParseSimCommandLine(const std::vector<std::string>& args) {
    SimOptions o;
    std::vector<std::string> words;
    if (Result<void> scanned = options::Parse(SimOptionTable(), args, o, words); !scanned)
        return scanned.Failure();
    if (!words.empty())
        return Error{"unexpected argument '" + words.front() + "'", {}};
    return o;
}

// The head text and the option help both come from the same table the parser uses, so the usage
// text always lists exactly the options that are accepted.
std::string SimUsageText() {
    const std::vector<options::OptionName> names = options::NamesOf(SimOptionTable());
    return std::string(kUsageHead) + options::OptionHelp(names, kHelpColumn);
}

}  // namespace kvqor::sim
