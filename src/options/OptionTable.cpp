// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/OptionTable.h"

#include <algorithm>

namespace kvqor::options {

namespace {

// Searches the rows in order, and the first row whose short or long name equals `name` wins,
// leaving `row` at its index. An empty name matches nothing, so rows without a short form are
// never found by "". On a miss `row` ends at table.size().
const OptionName* Find(std::span<const OptionName> table, std::string_view name, std::size_t& row) {
    for (row = 0; row < table.size(); ++row) {
        if (!name.empty() && (table[row].shortName == name || table[row].longName == name))
            return &table[row];
    }
    return nullptr;
}

// "a, b or c"
std::string ChoiceList(const std::vector<std::string_view>& choices) {
    // One choice gives "a", two give "a or b".
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0)
            text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

}  // namespace

std::vector<std::string_view> Choices(std::string_view valueName) {
    // A value name counts as a list only if it has a '|' and holds nothing but lowercase letters,
    // digits, '-' and '|'. "on|off" is a list; "FILE" and "A|B" give no choices.
    const bool isList = valueName.find('|') != std::string_view::npos &&
                        std::all_of(valueName.begin(), valueName.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '|';
                        });
    std::vector<std::string_view> choices;
    if (!isList)
        return choices;
    std::size_t start = 0;
    // Each '|' starts a new choice and the last one runs to the end: "a|b" gives "a" and "b",
    // while "a|" gives "a" and "". The views point into valueName, which must outlive them.
    while (start <= valueName.size()) {
        // With no bar left, npos is clamped to size, so start passes size and the loop ends.
        const std::size_t bar = std::min(valueName.find('|', start), valueName.size());
        choices.push_back(valueName.substr(start, bar - start));
        start = bar + 1;
    }
    return choices;
}

Result<void> ScanArguments(std::span<const OptionName> table, const std::vector<std::string>& args,
                           const std::function<Result<void>(std::size_t row, const std::string& value)>& take,
                           std::vector<std::string>& words) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Empty arguments, ones not starting with '-' and a lone "-" are words; after "--" every
        // argument is a word.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" carries its value; otherwise an option with a value takes the next argument.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only a "--" form splits at '=', so "-o=x" is looked up whole.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        std::size_t row = 0;
        // Names are compared with their dashes, so rows must name "-o" or "--out" as typed.
        const OptionName* option = Find(table, name, row);
        if (option == nullptr)
            return Error{"unknown option " + name, {}};
        // A value comes from the next argument even when it starts with '-', and that argument is
        // skipped. An option without a value hands `take` an empty string.
        std::string value;
        if (option->valueName.empty()) {
            if (inlineValue)
                return Error{"option " + name + " takes no value", {}};
        } else {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            // Both "--out=" and a value option given as the last argument end here.
            if (value.empty())
                return Error{"option " + name + " needs a value", {}};
            const auto choices = Choices(option->valueName);
            if (!choices.empty() && std::find(choices.begin(), choices.end(), value) == choices.end())
                return Error{"option " + name + " takes " + ChoiceList(choices) + ", not '" + value + "'",
                             {}};
        }
        // The first refusal from `take` ends the scan; options before it have already been taken
        // and words collected.
        if (Result<void> taken = take(row, value); !taken)
            return taken;
    }
    return {};
}

std::string OptionHelp(std::span<const OptionName> table, std::size_t column) {
    // Long names line up whether or not a row has a short form.
    const bool anyShort =
        std::any_of(table.begin(), table.end(), [](const OptionName& o) { return !o.shortName.empty(); });
    std::string text;
    for (const OptionName& o : table) {
        // For example "  -o, --out FILE". A row without a short form gets four spaces, the width
        // of a two-character short name and ", ".
        std::string entry = "  ";
        if (!o.shortName.empty())
            entry += std::string(o.shortName) + ", ";
        else if (anyShort)
            entry += "    ";
        entry += o.longName;
        if (!o.valueName.empty())
            entry += " " + std::string(o.valueName);
        text += entry;
        // Help starts on the entry's line only if at least two spaces fit: with column 24, a
        // 16-character entry gets 8 spaces. A longer entry moves the help to the next line,
        // indented to column.
        if (entry.size() + 2 <= column)
            text += std::string(column - entry.size(), ' ');
        else
            text += "\n" + std::string(column, ' ');
        std::size_t start = 0;
        // Each '\n' in help starts a new line indented to column; empty help still ends the row
        // with one newline.
        while (start <= o.help.size()) {
            const std::size_t end = std::min(o.help.find('\n', start), o.help.size());
            if (start > 0)
                text += std::string(column, ' ');
            text += o.help.substr(start, end - start);
            text += '\n';
            start = end + 1;
        }
    }
    return text;
}

}  // namespace kvqor::options
