// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program's command-line options as one table. Each row names an option, its value and its
// lines in the usage text, and says how the value is stored; the parser and the usage text both
// read the table, so an option is added in one place.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Result.h"

namespace kvqor::options {

struct OptionName {
    std::string_view shortName;  // "-p", or empty
    std::string_view longName;   // "--port"
    // "PORT"; empty for an option that takes no value. Lower-case words joined by '|'
    // ("enable|disable") are the only values the option takes.
    std::string_view valueName;
    std::string_view help;  // its text in the usage, lines separated by '\n'
};

// One row: the option and how it stores its value (empty for an option without one) in the
// program's options. Returns the whole message when the value cannot be taken.
template <typename Target>
struct Option {
    OptionName name;
    Result<void> (*apply)(Target& target, const std::string& value);
};

// Rows for the common cases.
template <typename Target, bool Target::*Member>
Result<void> SetFlag(Target& target, const std::string&) {
    target.*Member = true;
    return {};
}
template <typename Target, std::string Target::*Member>
Result<void> SetText(Target& target, const std::string& value) {
    target.*Member = value;
    return {};
}

// The choices of a value name such as "enable|disable"; empty for any other ("PORT").
std::vector<std::string_view> Choices(std::string_view valueName);

// Goes through the arguments in order. Options may come anywhere among the other words;
// "--name=value" and "--name value" (or "-p value") are both taken; "--" ends the options, and
// "-" is a word. `take` is called for each option found, with its row and value; the words are
// collected in `words`. Fails with the first problem: an unknown option, a value missing, given
// to an option without one or outside its choices, or how `take` failed.
Result<void> ScanArguments(std::span<const OptionName> table, const std::vector<std::string>& args,
                           const std::function<Result<void>(std::size_t row, const std::string& value)>& take,
                           std::vector<std::string>& words);

// The options part of the usage text: one entry per row, in the table's order, the help starting
// at `column` (on a line of its own below an entry too long for that).
std::string OptionHelp(std::span<const OptionName> table, std::size_t column);

template <typename Target>
std::vector<OptionName> NamesOf(std::span<const Option<Target>> table) {
    std::vector<OptionName> names;
    for (const Option<Target>& row : table)
        names.push_back(row.name);
    return names;
}

// Scans `args` into `target` with `table`'s rows.
template <typename Target>
Result<void> Parse(std::span<const Option<Target>> table, const std::vector<std::string>& args,
                   Target& target, std::vector<std::string>& words) {
    return ScanArguments(
        NamesOf(table), args,
        [&](std::size_t row, const std::string& value) { return table[row].apply(target, value); }, words);
}

}  // namespace kvqor::options
