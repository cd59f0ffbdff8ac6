// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptions.h"

#include "cli/ExitStatus.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace kvqor::cli {

namespace {

// The device operations go by their own names.
constexpr std::array<std::pair<Command, std::string_view>, 16> kCommandNames{{
    {Command::Devices, "devices"},
    {Command::Identify, "identify"},
    {Command::Erase, InfoOf(Operation::Erase).name},
    {Command::Blank, InfoOf(Operation::Blank).name},
    {Command::Program, InfoOf(Operation::Program).name},
    {Command::Verify, InfoOf(Operation::Verify).name},
    {Command::Read, InfoOf(Operation::Read).name},
    {Command::Lock1, InfoOf(Operation::Lock1).name},
    {Command::Lock2, InfoOf(Operation::Lock2).name},
    {Command::Lock3, InfoOf(Operation::Lock3).name},
    {Command::Auto, InfoOf(Operation::Auto).name},
    {Command::FuseRead, "fuse-read"},
    {Command::FuseWrite, "fuse-write"},
    {Command::Dump, "dump"},
    {Command::History, "history"},
    {Command::Sync, "sync"},
}};

// The fixed text before the option list; UsageText appends the option help generated from
// kOptionTable, then kUsageTail, then ExitStatusHelp().
constexpr std::string_view kUsageHead =
    R"(Usage: kvqor-cli [options] COMMAND [FILE]
       kvqor-cli --save-job JOB [options] COMMAND [FILE]
       kvqor-cli --job JOB [--port PORT [--slot-label LABEL]] [--repeat]

Drives a KV-QOR programmer for AT89C, AT89S and AT90S microcontrollers on a serial line.

Commands:
  devices              list the 14 parts, one a line
  identify             print the programmer's code (xx/yy/zzzz)
  erase                erase the chip
  blank                check that the chip is blank
  program FILE         program the chip from a firmware file
  verify FILE          compare the chip with a firmware file
  read [FILE]          read the chip; with FILE, save the part's range (FILE - writes
                       Intel HEX to standard output and the result lines to standard error)
  lock1, lock2, lock3  program lock bit 1, bits 1-2 or bits 1-3
  auto FILE            erase, blank check, program, verify and lock in one pass
  fuse-read            show the fuse and lock bits (AT89S and AT90S parts)
  fuse-write           write the fuse bits given by --fuse1 and --fuse2, read them back
  dump FILE            show FILE as the buffer viewer's rows (up to the part's end with -d)
  history              print the pass record of --db FILE (or the line's, --central),
                       oldest first; with --summary the yield and the frequent failures
  sync                 send the rows of --db FILE that wait for --central CONNINFO

Options:
)";

// The column where each option's help text starts. It matches the column where the command
// descriptions in kUsageHead start, two spaces of indent plus the name padded to 23 characters, so
// both lists line up.
constexpr std::size_t kHelpColumn = 23;

// The text printed after the option list and before the exit status help.
constexpr std::string_view kUsageTail = R"(
Firmware files: Intel HEX (.hex .ihx .rom), Motorola S-records (.s19 .s28 .s37 .srec
.mot), ELF (.elf, flash only) and raw binary (.bin, from 0000h). A file is read by what it
holds (':' lines, 'S' lines, the ELF mark), a .bin by its name; 'read FILE' writes the format
of FILE's extension, Intel HEX for any other.

Without --repeat one pass runs: Run is pressed once, then Exit. Ctrl-C during a pass is
Stop: the question "Do you want to Stop Command..?" is asked on the terminal; a second
Ctrl-C, or a standard input that is not a terminal, answers Yes.

The result lines are printed as the window shows them, one a line, then the counters.
On a terminal a progress bar follows the transfer.

)";

using Row = options::Option<CliOptions>;
using options::SetFlag;
using options::SetText;

// --fuse1, --fuse2: enable is the bit programmed, disable erased.
template <std::optional<FuseChoice> CliOptions::*Member>
Result<void> SetFuse(CliOptions& o, const std::string& value) {
    // The value is compared with "enable" alone, so any other word stores Disable. Setting the
    // optional at all is what CheckOptionsApply tests to refuse --fuse1 and --fuse2 outside
    // fuse-write.
    o.*Member = value == "enable" ? FuseChoice::Enable : FuseChoice::Disable;
    return {};
}

// Every option of kvqor-cli: the parser and the usage text read this table.
constexpr Row kOptionTable[] = {
    {{"-p", "--port", "PORT",
      "Com1..Com4, a system port name (ttyUSB0) or a path, sim for\n"
      "the built-in simulated programmer, tcp:HOST:PORT or\n"
      "rfc2217:HOST:PORT for one behind a serial device server (ser2net);\n"
      "give several to run the same job on several programmers at once"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         // Each --port is appended, so the order given is kept; --slot-label pairs with ports by
         // this same position.
         o.ports.push_back(value);
         return {};
     }},
    {{"", "--slot-label", "LABEL",
      "the name the operator knows a slot by: the first label names the\n"
      "first --port, the next the next; its result lines, --json and the\n"
      "pass record report the port under it"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         // The label is checked before it is stored, so a refused label never reaches slotLabels.
         if (Result<void> checked = CheckSlotLabel(value); !checked)
             return checked;
         o.slotLabels.push_back(value);
         return {};
     }},
    {{"-d", "--device", "NAME", "the part, e.g. AT89C51 (see 'kvqor-cli devices')"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         // Naming the same part twice is accepted: -d AT89C51 -d AT89C51 passes, while -d AT89C51
         // -d AT89C52 is refused.
         if (!o.device.empty() && o.device != value)
             return Error{"only one part can be chosen, not both " + o.device + " and " + value, {}};
         o.device = value;
         return {};
     }},
    {{"", "--repeat", "",
      "production mode: after each pass, Enter runs the next device\n"
      "and q exits (a failed pass is reported and Enter starts again)"},
     SetFlag<CliOptions, &CliOptions::repeat>},
    {{"", "--on-change", "stop|reload|keep",
      "with --repeat: when FILE changed on disk since it was loaded,\n"
      "stop before the next device (default), load it again, or keep\n"
      "the image loaded first"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         // "reload" and "keep" are matched and any other word gives Stop. Any use of the option
         // engages the optional, even --on-change stop, so CheckOptionsApply and CheckJobSaving
         // see it as given.
         o.onChange = value == "reload" ? OnChange::Reload
                      : value == "keep" ? OnChange::Keep
                                        : OnChange::Stop;
         return {};
     }},
    {{"", "--json", "", "print the result as JSON"}, SetFlag<CliOptions, &CliOptions::json>},
    {{"", "--log", "FILE", "append one CSV row per pass to FILE"}, SetText<CliOptions, &CliOptions::logPath>},
    {{"", "--trace", "FILE", "write every byte sent and received, with its time, to FILE"},
     SetText<CliOptions, &CliOptions::tracePath>},
    {{"", "--fuse1", "enable|disable", "fuse 1 (RCEN or FSTRT) for fuse-write on the AT90S parts"},
     SetFuse<&CliOptions::fuse1>},
    {{"", "--fuse2", "enable|disable", "SPIEN for fuse-write"}, SetFuse<&CliOptions::fuse2>},
    {{"", "--force", "", "let 'read FILE', --trace or --save-job replace an existing file"},
     SetFlag<CliOptions, &CliOptions::force>},
    {{"", "--format", "ihex|srec|bin",
      "read or write FILE in this format instead of the one its name\n"
      "or content shows"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         // "ihex" and "srec" are matched and any other word gives Binary; the engaged optional
         // makes CheckOptionsApply demand a FILE.
         o.format = value == "ihex"   ? ImageFormat::IntelHex
                    : value == "srec" ? ImageFormat::SRecord
                                      : ImageFormat::Binary;
         return {};
     }},
    {{"", "--serial", "ADDRESS,FIRST[,bytes=N,format=le|be|bcd|ascii,step=N]",
      "put a serial number into every chip that program, verify or auto\n"
      "passes: ADDRESS hex (0x7F0 or 7F0h), FIRST decimal; 4 bytes, le,\n"
      "step 1 unless given; a failed or stopped pass gives its number back;\n"
      "history --serial N shows the passes of number N"},
     SetText<CliOptions, &CliOptions::serial>},
    {{"", "--serial-state", "FILE", "keep the next serial number in FILE between runs"},
     SetText<CliOptions, &CliOptions::serialState>},
    {{"", "--serial-pool", "NAME",
      "take the serial numbers from the pool NAME on the --central server,\n"
      "shared by every station; the first station defines it by its --serial"},
     SetText<CliOptions, &CliOptions::serialPool>},
    {{"", "--serial-lease", "N",
      "with --serial-pool: lease N numbers at a time (default 10), enough to\n"
      "go on through a short outage of the server"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         unsigned n = 0;
         // from_chars skips no whitespace and takes no sign, so " 5", "+5" and "-3" fail with an
         // error code. An overflowing value fails with result_out_of_range.
         const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
         // Also refuses trailing text ("10x" stops at 'x'), zero and anything above 100000. "25"
         // becomes serialLease = 25.
         if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > 100000)
             return Error{"--serial-lease takes a number from 1 to 100000, not '" + value + "'", {}};
         o.serialLease = n;
         return {};
     }},
    {{"", "--serial-over-code", "", "let the serial number replace bytes the image uses (not FFh)"},
     SetFlag<CliOptions, &CliOptions::serialOverCode>},
    {{"", "--db", "FILE",
      "record every pass (and fuse write) in the SQLite database FILE;\n"
      "history prints it"},
     SetText<CliOptions, &CliOptions::dbPath>},
    {{"", "--since", "TIME",
      "history: the passes from TIME on, UTC ISO 8601 (2026-03-01 or\n"
      "2026-03-01T08:00)"},
     SetText<CliOptions, &CliOptions::since>},
    {{"", "--result", "pass|fail|stop", "history: the passes with this result"},
     SetText<CliOptions, &CliOptions::result>},
    {{"", "--csv", "", "history: print CSV with a header row (--json: a JSON array)"},
     SetFlag<CliOptions, &CliOptions::csv>},
    {{"", "--save-job", "FILE",
      "write the job this command line would run to FILE (a .kvqor\n"
      "file holding the firmware image itself) and run nothing"},
     SetText<CliOptions, &CliOptions::saveJob>},
    {{"", "--job", "FILE",
      "run the job saved in FILE; only --port and --slot-label (where\n"
      "the job names no port), --repeat, --json, --trace and --log may\n"
      "be added"},
     SetText<CliOptions, &CliOptions::jobPath>},
    {{"", "--job-note", "TEXT", "with --save-job: a note shown to the operator who runs the job"},
     SetText<CliOptions, &CliOptions::jobNote>},
    {{"", "--job-password-file", "FILE",
      "with --save-job: the first line of FILE is the password that\n"
      "leaves operator mode in the window (a salted hash is kept)"},
     SetText<CliOptions, &CliOptions::jobPasswordFile>},
    {{"", "--summary", "",
      "history: yield per station, port and day, and the most frequent\nfailures by step and report"},
     SetFlag<CliOptions, &CliOptions::summary>},
    {{"", "--central", "CONNINFO",
      "also send every row of --db FILE to the line's PostgreSQL server:\n"
      "a libpq connection string (host=... dbname=...) or URI\n"
      "(postgresql://user@host/db); PG* variables and ~/.pgpass apply;\n"
      "history and sync read and write it"},
     SetText<CliOptions, &CliOptions::central>},
    {{"", "--station", "NAME",
      "the station in every row (default: the host name); history: the\n"
      "passes of this station"},
     SetText<CliOptions, &CliOptions::station>},
    {{"", "--operator", "NAME", "the operator in every row (default: the login name)"},
     SetText<CliOptions, &CliOptions::operatorName>},
    {{"", "--central-wait", "SECONDS",
      "at the end of a run, wait this long for the rows to reach\n"
      "--central (default 5); what is left waits for the next run or sync"},
     [](CliOptions& o, const std::string& value) -> Result<void> {
         char* end = nullptr;
         // strtod accepts leading spaces, exponents ("1e3" is 1000 s) and "nan" or "inf", so the
         // range test below must catch the last two.
         const double seconds = std::strtod(value.c_str(), &end);
         // The empty check is needed because strtod on "" leaves `end` at the terminator and would
         // pass 0. Written as !(in range), the test also refuses NaN, since every comparison with
         // NaN is false.
         if (value.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 86400))
             return Error{"--central-wait takes a number of seconds, not '" + value + "'", {}};
         o.centralWait = seconds;
         return {};
     }},
    {{"-h", "--help", "", "show this text"}, SetFlag<CliOptions, &CliOptions::help>},
    {{"-V", "--version", "", "show the version"}, SetFlag<CliOptions, &CliOptions::version>},
};

// The production options belong to the commands they act on.
Result<void> CheckProductionOptions(const CliOptions& o) {
    const bool history = o.command == Command::History;
    const bool sync = o.command == Command::Sync;
    // "Given" means different from the default, so an explicit --central-wait 5 counts as not
    // given and passes every check below.
    const bool centralWaitGiven = o.centralWait != CliOptions{}.centralWait;
    // History returns early, so none of the device-command checks below apply to it; --serial here
    // is the number to show.
    if (history) {
        if (o.dbPath.empty() && o.central.empty())
            return Error{"history needs --db FILE or --central CONNINFO", {}};
        if (!o.dbPath.empty() && !o.central.empty())
            return Error{"history reads --db FILE or --central CONNINFO, not both", {}};
        if (!o.serialState.empty())
            return Error{"--serial-state is not for history", {}};
        if (o.csv && o.json)
            return Error{"history prints --json or --csv, not both", {}};
        if (!o.operatorName.empty() || centralWaitGiven)
            return Error{"--operator and --central-wait are not for history", {}};
        return {};
    }
    // Every command but history lands here, so history's filters are refused for all of them.
    if (!o.since.empty() || !o.result.empty() || o.csv || o.summary)
        return Error{"--since, --result, --csv and --summary are for history only", {}};
    if (sync) {
        if (o.dbPath.empty() || o.central.empty())
            return Error{"sync needs --db FILE and --central CONNINFO", {}};
        // Sync reads rows already recorded, so the options that name or number new rows are
        // refused.
        if (!o.serial.empty() || !o.serialState.empty() || !o.station.empty() || !o.operatorName.empty() ||
            centralWaitGiven)
            return Error{"sync takes only --db, --central and --json", {}};
        return {};
    }
    // The commands that write or compare a firmware image are the only ones a serial number can go
    // into.
    const bool usesImage =
        o.command == Command::Program || o.command == Command::Verify || o.command == Command::Auto;
    if (!o.serial.empty() && !usesImage)
        return Error{"--serial is for program, verify and auto (and history)", {}};
    // The serial checks run in this order, so --serial-pool without --serial reports the missing
    // --serial before the clash with --serial-state or the missing --central.
    if (!o.serialState.empty() && o.serial.empty())
        return Error{"--serial-state needs --serial", {}};
    if (!o.serialPool.empty() && o.serial.empty())
        return Error{"--serial-pool needs --serial", {}};
    if (!o.serialPool.empty() && !o.serialState.empty())
        return Error{"the numbers come from --serial-pool or --serial-state, not both", {}};
    if (!o.serialPool.empty() && o.central.empty())
        return Error{"--serial-pool needs --central CONNINFO", {}};
    if (o.serialOverCode && o.serial.empty())
        return Error{"--serial-over-code needs --serial", {}};
    // --db is accepted when the command maps to a device operation, or for fuse-write; fuse-read,
    // devices, dump and identify fall through to the refusal unless OperationOf gives them an
    // operation.
    if (!o.dbPath.empty() && !OperationOf(o.command) && o.command != Command::FuseWrite)
        return Error{"--db is for the device operations, fuse-write, history and sync", {}};
    // The central server is only reached through the local database, so --central without --db is
    // refused.
    if (!o.central.empty() && o.dbPath.empty())
        return Error{
            "--central needs --db FILE: the station's own record, which is also what waits for the server",
            {}};
    if ((!o.station.empty() || !o.operatorName.empty()) && o.dbPath.empty())
        return Error{"--station and --operator name the rows of --db FILE", {}};
    if (centralWaitGiven && o.central.empty())
        return Error{"--central-wait needs --central", {}};
    return {};
}

// What --save-job takes: the commands that work on a chip, and none of the options that are
// chosen each time a job runs.
Result<void> CheckJobSaving(const CliOptions& o) {
    // Without --save-job, the options that only describe a saved job are refused.
    if (o.saveJob.empty()) {
        if (!o.jobNote.empty() || !o.jobPasswordFile.empty())
            return Error{"--job-note and --job-password-file are for --save-job", {}};
        return {};
    }
    // These options belong to the run, not the job, so saving them is refused.
    if (o.repeat || o.json || !o.tracePath.empty() || !o.logPath.empty())
        return Error{
            "--repeat, --json, --trace and --log are chosen when a job runs (kvqor-cli --job FILE), "
            "not saved in it",
            {}};
    // Any engaged onChange is refused, whichever value was given.
    if (o.onChange)
        return Error{"--on-change does not apply to a job: it never reads the firmware file again", {}};
    // CommandName gives the refused command's typed name for the message.
    if (!OperationOf(o.command) && !IsFuseCommand(o.command))
        return Error{"--save-job is for the device operations (erase ... auto) and the fuse commands, not " +
                         std::string(CommandName(o.command)),
                     {}};
    // 'read' alone may be saved; 'read FILE' may not.
    if (o.command == Command::Read && !o.file.empty())
        return Error{"a job reads the chip without a FILE: 'read FILE' cannot be saved as a job", {}};
    return {};
}

}  // namespace

// Linear search of the 16-entry table; every enumerator has an entry, so the empty view is only a
// fallback.
std::string_view CommandName(Command command) {
    for (const auto& [c, name] : kCommandNames) {
        if (c == command)
            return name;
    }
    return {};
}

// Exact, case-sensitive match against the typed names: "Erase" or "FUSE-READ" gives no command.
std::optional<Command> CommandFromName(std::string_view name) {
    for (const auto& [c, n] : kCommandNames) {
        if (n == name)
            return c;
    }
    return {};
}

// Works by name: the operation commands' table entries use InfoOf(...).name, so their typed names
// map back to their Operation.
std::optional<Operation> OperationOf(Command command) {
    return OperationNamed(CommandName(command));
}

// Devices, dump, history and sync work without a programmer; every other command needs a port.
bool NeedsPort(Command command) {
    return command != Command::Devices && command != Command::Dump && command != Command::History &&
           command != Command::Sync;
}

bool NeedsDevice(Command command) {
    return OperationOf(command).has_value() || IsFuseCommand(command);
}

// Whether the operation uses a firmware image decides; dump needs a FILE to show.
bool NeedsFile(Command command) {
    const std::optional<Operation> op = OperationOf(command);
    return (op && InfoOf(*op).UsesImage()) || command == Command::Dump;
}

// Read takes an optional FILE, so it is the one command that takes a file without needing one.
bool TakesFile(Command command) {
    return NeedsFile(command) || command == Command::Read;
}

bool IsFuseCommand(Command command) {
    return command == Command::FuseRead || command == Command::FuseWrite;
}

// Refuses every byte below 20h, including tab and newline, and DEL (7Fh). Bytes from 80h up pass,
// so UTF-8 names are kept, and an empty label passes.
Result<void> CheckSlotLabel(std::string_view label) {
    // The label goes into the terminal's lines and the record's rows as it is.
    if (std::any_of(label.begin(), label.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return Error{"--slot-label takes one line of printable text", {}};
    return {};
}

std::span<const options::Option<CliOptions>> CliOptionTable() {
    return kOptionTable;
}

// The names are derived from the table on each call, so the help always lists the options in
// kOptionTable's order.
std::string UsageText() {
    const std::vector<options::OptionName> names = options::NamesOf(CliOptionTable());
    return std::string(kUsageHead) + options::OptionHelp(names, kHelpColumn) + std::string(kUsageTail) +
           ExitStatusHelp();
}

namespace {

// Builds a usage error with only a message; the second member is left empty.
Error Refused(std::string why) {
    return Error{std::move(why), {}};
}

// The command, its file, and what the command needs (a port, a part) or does not take.
Result<void> TakeCommand(CliOptions& o, const std::vector<std::string>& words) {
    // The first non-option word is the command and an optional second is its FILE.
    if (words.empty())
        return Refused("no command given");
    const auto command = CommandFromName(words[0]);
    if (!command)
        return Refused("unknown command '" + words[0] + "'");
    o.command = *command;
    const std::string commandName(CommandName(o.command));
    // "read a b" gives "read takes one file: 'b' is one word too many"; "erase x" gives "erase
    // takes no file: 'x' ...".
    if (words.size() > 2 || (words.size() == 2 && !TakesFile(o.command))) {
        return Refused(commandName + " takes " + (TakesFile(o.command) ? "one file" : "no file") + ": '" +
                       words.back() + "' is one word too many");
    }
    if (words.size() == 2)
        o.file = words[1];
    // This runs before the empty-name check, so `program ""` reports "needs a FILE"; only read,
    // whose FILE is optional, reaches the message below.
    if (NeedsFile(o.command) && o.file.empty())
        return Refused(commandName + " needs a FILE");
    // An empty word (what "$UNSET" gives) is a file name gone missing, not "no file".
    if (words.size() == 2 && o.file.empty())
        return Refused(commandName + " was given an empty FILE name");
    // A job may leave its ports to the PC it runs on.
    if (NeedsPort(o.command) && o.ports.empty() && o.saveJob.empty())
        return Refused(commandName + " needs a port (-p PORT; sim for the simulated programmer)");
    if (!NeedsPort(o.command) && !o.ports.empty())
        return Refused(commandName + " uses no port");
    // More labels than ports is refused; fewer is allowed, and the ports past the last label keep
    // their own names.
    if (o.slotLabels.size() > o.ports.size()) {
        return Refused(std::to_string(o.slotLabels.size()) + " --slot-label for " +
                       std::to_string(o.ports.size()) +
                       " --port: each label names the port given in the same place");
    }
    // The part is checked last, after the command, file and ports are known to fit.
    if (NeedsDevice(o.command) && o.device.empty())
        return Refused(commandName + " needs a part (-d NAME; 'kvqor-cli devices' lists them)");
    return {};
}

// Options that would be silently ignored are refused, so a script never believes they acted.
Result<void> CheckOptionsApply(const CliOptions& o) {
    const std::string commandName(CommandName(o.command));
    // Refuses --repeat for devices, identify, fuse-read, fuse-write, dump, history and sync unless
    // OperationOf maps them to an operation.
    if (o.repeat && !OperationOf(o.command))
        return Refused("--repeat is for the device operations (erase ... auto), not " + commandName);
    // A file change only matters when passes repeat and reload an image, so --repeat with program,
    // verify or auto is required.
    if (o.onChange && (!o.repeat || !OperationOf(o.command) || !NeedsFile(o.command)))
        return Refused("--on-change is for --repeat with program, verify or auto");
    if ((o.fuse1 || o.fuse2) && o.command != Command::FuseWrite)
        return Refused("--fuse1 and --fuse2 are for fuse-write only");
    // Read is exempt even without a FILE; any command may take --force with --trace or --save-job.
    if (o.force && o.command != Command::Read && o.tracePath.empty() && o.saveJob.empty())
        return Refused("--force is for 'read FILE', --trace and --save-job only");
    if (o.format && o.file.empty())
        return Refused("--format is for a command with a FILE");
    // "-" is a file name only for read; for every other command it is refused rather than opened
    // as a file.
    if (o.file == kStandardOutput && o.command != Command::Read)
        return Refused(commandName + " reads a FILE by name; only 'read -' writes to standard output");
    // With 'read -', standard output carries the Intel HEX image, so JSON there would mix the two.
    if (o.file == kStandardOutput && o.json)
        return Refused("read - writes the image to standard output, where --json would go");
    // --fuse2 (SPIEN) is required and --fuse1 is optional.
    if (o.command == Command::FuseWrite && !o.fuse2)
        return Refused("fuse-write needs --fuse2 enable|disable (SPIEN)");
    // Several chips written to one FILE would leave only the last chip's content.
    if (o.command == Command::Read && !o.file.empty()) {
        if (o.repeat)
            return Refused("read FILE with --repeat would write every chip over the same file");
        if (o.ports.size() > 1)
            return Refused("read FILE with several ports would write every chip over the same file");
    }
    return {};
}

}  // namespace

// The first failing check's error is returned, in this order: scanning, the command and its words,
// option applicability, production options, then job saving.
Result<CliOptions> ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions o;
    std::vector<std::string> words;
    const std::vector<options::OptionName> names = options::NamesOf(CliOptionTable());
    // `row` indexes both `names` and the table, which agree because `names` is derived from the
    // same table. Each option is recorded in `given` before it is applied.
    const auto take = [&](std::size_t row, const std::string& value) {
        o.given.emplace_back(std::string(names[row].longName), value);
        return CliOptionTable()[row].apply(o, value);
    };
    // Options are applied as they are met; the words that are not options are collected in
    // `words`, in order, for TakeCommand.
    if (Result<void> scanned = options::ScanArguments(names, args, take, words); !scanned)
        return scanned.Failure();

    // Help and version skip every later check, so "--help bogus" still succeeds and prints the
    // usage.
    if (o.help || o.version)
        return o;
    // With --job, TakeCommand is never run, so `command` keeps its default and `file` stays empty
    // until the job supplies them.
    if (!o.jobPath.empty()) {
        // The job names its command and firmware; what else may be given is checked against it.
        if (!o.saveJob.empty())
            return Refused("--save-job and --job do not go together");
        if (!words.empty())
            return Refused("a job names its own command and firmware: '" + words[0] +
                           "' is not taken with --job");
        return o;
    }
    if (Result<void> taken = TakeCommand(o, words); !taken)
        return taken.Failure();
    if (Result<void> applies = CheckOptionsApply(o); !applies)
        return applies.Failure();
    if (Result<void> production = CheckProductionOptions(o); !production)
        return production.Failure();
    if (Result<void> saving = CheckJobSaving(o); !saving)
        return saving.Failure();
    return o;
}

}  // namespace kvqor::cli
