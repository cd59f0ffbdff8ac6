// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything about each device operation in one table: its Device-menu entry, its name on the
// command line and in the pass record, its title, and the steps it sends with their commands and
// result texts. The run cycle runs the steps, the window builds its menu actions from the table,
// the command line looks names up in it. A new operation is one row here (and its enumerator).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "device/Workspace.h"
#include "ops/Texts.h"

namespace kvqor {

// The device operations, in Device-menu order.
enum class Operation { Erase, Blank, Program, Verify, Lock1, Lock2, Lock3, Read, Auto };

// What follows a step's command text in its frame, before the part's code.
enum class StepParameter {
    None,         // the command text holds the whole parameter
    CurEnd,       // the part's last address (the blank check covers exactly the part)
    CurLockBits,  // the part's own lock bits (the lock step of the automatic sequence)
};

// One exchange of an operation. The kind of exchange follows from its texts: one reply byte
// (SingleReplyTexts), the buffer sent in blocks (BlockTexts) or the chip read into it (ReadTexts).
struct OperationStep {
    std::string_view command;  // the opcode, and the parameter unless `parameter` names one
    StepParameter parameter = StepParameter::None;
    std::variant<SingleReplyTexts, BlockTexts, ReadTexts> texts;
    std::string_view name;  // in the pass record, for a failed step of a sequence
};

inline constexpr OperationStep kEraseStep{"050000", StepParameter::None, kEraseTexts, "erase"};
inline constexpr OperationStep kBlankStep{"0A", StepParameter::CurEnd, kBlankTexts, "blank"};
inline constexpr OperationStep kProgramStep{"010000", StepParameter::None, kProgramTexts, "program"};
inline constexpr OperationStep kVerifyStep{"0C0000", StepParameter::None, kVerifyTexts, "verify"};
inline constexpr OperationStep kLock1Step{"030001", StepParameter::None, kLock1Texts, "lock1"};
inline constexpr OperationStep kLock2Step{"030002", StepParameter::None, kLock2Texts, "lock2"};
inline constexpr OperationStep kLock3Step{"030003", StepParameter::None, kLock3Texts, "lock3"};
inline constexpr OperationStep kReadStep{"060000", StepParameter::None, kReadTexts, "read"};
inline constexpr OperationStep kAutoLockStep{"03", StepParameter::CurLockBits, kAutoLockTexts, "lock"};

// Auto runs the other operations' steps in order, then locks with the part's own lock bits.
inline constexpr std::array kAutoSteps{kEraseStep, kBlankStep, kProgramStep, kVerifyStep, kAutoLockStep};

struct OperationInfo {
    Operation op;
    DeviceEntry entry;       // its Device-menu entry
    std::string_view name;   // on the command line and in the pass record ("auto")
    std::string_view title;  // shown while it runs
    // Its steps, each on the result line after the one before, starting at line 1.
    std::span<const OperationStep> steps;
    std::string_view passLine;  // shown on the line after the last step's when all passed

    // A sequence sweeps the gauge from 0 again for each step.
    constexpr bool IsSequence() const { return steps.size() > 1; }
    // It sends the code buffer to the chip or compares the chip with it.
    constexpr bool UsesImage() const {
        for (const OperationStep& step : steps) {
            if (std::holds_alternative<BlockTexts>(step.texts))
                return true;
        }
        return false;
    }
};

inline constexpr std::array<OperationInfo, 9> kOperations{{
    {Operation::Erase, DeviceEntry::Erase, "erase", "   Erase Device   ", {&kEraseStep, 1}, {}},
    {Operation::Blank, DeviceEntry::Blank, "blank", "Blank Check Device", {&kBlankStep, 1}, {}},
    {Operation::Program, DeviceEntry::Program, "program", "  Program Device  ", {&kProgramStep, 1}, {}},
    {Operation::Verify, DeviceEntry::Verify, "verify", "  Verify Device   ", {&kVerifyStep, 1}, {}},
    {Operation::Lock1, DeviceEntry::Lock1, "lock1", "Lock 1-Bit Device ", {&kLock1Step, 1}, {}},
    {Operation::Lock2, DeviceEntry::Lock2, "lock2", "Lock 2-Bit Device ", {&kLock2Step, 1}, {}},
    {Operation::Lock3, DeviceEntry::Lock3, "lock3", "Lock 3-Bit Device ", {&kLock3Step, 1}, {}},
    {Operation::Read, DeviceEntry::Read, "read", "   Read Device    ", {&kReadStep, 1}, {}},
    {Operation::Auto, DeviceEntry::Auto, "auto", "   Auto Program   ", kAutoSteps, kAutoProgramPass},
}};

constexpr const OperationInfo& InfoOf(Operation op) {
    return kOperations[static_cast<std::size_t>(op)];
}

// The title each operation shows while it runs.
constexpr std::string_view OperationTitle(Operation op) {
    return InfoOf(op).title;
}

// The operation named `name` on the command line ("lock2"); empty for any other word.
constexpr std::optional<Operation> OperationNamed(std::string_view name) {
    for (const OperationInfo& info : kOperations) {
        if (info.name == name)
            return info.op;
    }
    return std::nullopt;
}

// The operation a Device-menu entry runs; empty for Fuse, which opens its own window.
constexpr std::optional<Operation> OperationAt(DeviceEntry entry) {
    for (const OperationInfo& info : kOperations) {
        if (info.entry == entry)
            return info.op;
    }
    return std::nullopt;
}

namespace detail {
constexpr bool TableIsSound() {
    for (std::size_t i = 0; i < kOperations.size(); ++i) {
        const OperationInfo& row = kOperations[i];
        if (static_cast<std::size_t>(row.op) != i || row.title.size() != 18 || row.steps.empty() ||
            OperationNamed(row.name) != row.op || OperationAt(row.entry) != row.op)
            return false;
    }
    return true;
}
}  // namespace detail
// One row per operation in enumerator order, 18-character titles, no name or menu entry twice.
static_assert(detail::TableIsSound());

}  // namespace kvqor
