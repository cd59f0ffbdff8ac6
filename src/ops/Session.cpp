// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Session.h"

#include "link/ControlBytes.h"
#include "link/Hex.h"
#include "link/Identify.h"
#include "ops/DataBlock.h"
#include "ops/Texts.h"

namespace kvqor {

// Every step's result line, and the pass line after the last, fit on the window's lines.
static_assert([] {
    for (const OperationInfo& info : kOperations) {
        if (static_cast<int>(info.steps.size()) + (info.passLine.empty() ? 0 : 1) > kResultLines)
            return false;
    }
    return true;
}());

Session::Session(Host& host, Display& display) : host_(host), display_(display) {}

// --- the programmer on its port

void Session::AttachWire(Wire* wire, std::string portLabel) {
    link_.SetWire(wire);
    portLabel_ = std::move(portLabel);
}

void Session::PortOpenFailed() {
    link_.SetWire(nullptr);
    qorCode_.clear();
    // Without a line no operation can reach a programmer; keep the Device commands off it.
    hardwareFound_ = false;
}

void Session::ReadVersion() {
    hardwareFound_ = false;
    qorCode_.clear();
    const Identification id = kvqor::ReadVersion(link_, portLabel_);
    hardwareFound_ = id.found;
    qorCode_ = id.code;
    flags_.ForceServed();
}

void Session::CheckQORClick() {
    if (link_.IsOpen()) {
        qorCode_.clear();
        ReadVersion();
    } else {
        host_.Message(MessageKind::Error, kComportNotFound);
        qorCode_.clear();
    }
}

// --- the run cycle

void Session::SetState(RunState state) {
    state_ = state;
    display_.ApplyRunState(state, OperationTitle(current_));
}

void Session::RunOperation(Operation op) {
    if (!BeginOperation(op))
        return;
    for (;;) {
        if (!WaitForRun())
            return;
        if (RunPass() != PassEnd::Passed)
            return;
        if (flags_.EndRequested()) {
            AfterRun();
            return;
        }
    }
}

Result<void> Session::ReadChipInto(HexImage& image) {
    if (!hardwareFound_) {
        host_.Message(MessageKind::Plain, kComportNotConnect);
        return Error{std::string(kComportNotConnect), {}};
    }
    if (state_ != RunState::Idle)
        return Error{"another command runs", {}};
    const Operation before = current_;
    current_ = Operation::Read;
    flags_.ResetForOperation();
    ClearResultLines();
    SetState(RunState::Pass);
    display_.ShowGauge(workspace_.DeviceEnd());
    SetLine(1, kReadTexts.wait);
    link_.SendCommand(Command(kReadStep));
    HexImage read = image;
    const Result<void> outcome = ReadBlocks(1, kReadTexts, read);
    if (outcome) {
        image = std::move(read);
        SetLine(1, kReadTexts.pass);
        link_.SendByte(ctl::ENQ);
    } else {
        // As after any failed read: the abort line, both buffers emptied, the programmer's CAN.
        SetLine(2, kCommandAbort);
        link_.DiscardBuffers();
        link_.SendByte(ctl::CAN);
    }
    display_.HideGauge();
    flags_.OperationOver();
    SetState(RunState::Idle);
    current_ = before;
    return outcome;
}

bool Session::BeginOperation(Operation op) {
    if (!hardwareFound_) {
        host_.Message(MessageKind::Plain, kComportNotConnect);
        return false;
    }
    current_ = op;
    BeforeRun();
    return true;
}

Session::PassEnd Session::RunPass() {
    if (hooks_ != nullptr && !hooks_->PassStarting(current_, workspace_)) {
        AfterRun();
        return PassEnd::Refused;
    }
    PassStart();
    if (!PassOf(current_))
        return PassEnd::Failed;  // the failure ending ran
    PassEnding();
    return PassEnd::Passed;
}

void Session::EndOperation() {
    AfterRun();
}

void Session::SetLine(int line, std::string_view text) {
    if (line >= 1 && line <= kResultLines)
        lines_[static_cast<std::size_t>(line - 1)] = text;
    display_.SetLine(line, text);
}

std::string Session::FailureReport() const {
    std::string report;
    for (const std::string& line : lines_) {
        if (line.empty() || line.ends_with("Pass"))
            continue;
        if (!report.empty())
            report += "; ";
        report += Printable(line);
    }
    return report;
}

void Session::StartRunClick() {
    flags_.RequestRun();
}

void Session::StopRunClick() {
    // The same button is Exit between passes and Stop during one.
    if (state_ == RunState::WaitingForRun) {
        flags_.RequestExit();
    } else if (state_ == RunState::Pass) {
        flags_.RequestStop();
    }
}

void Session::ResetCountClick() {
    if (state_ == RunState::Pass)
        return;  // Reset is disabled during a pass
    passTotal_ = 0;
    failTotal_ = 0;
    display_.ShowCounters(passTotal_, failTotal_);
}

void Session::AbortForClose() {
    if (state_ == RunState::WaitingForRun) {
        flags_.RequestExit();
    } else {
        // A pass, or an identification (the only other exchange that waits): end its wait now.
        flags_.Force();
    }
}

void Session::Terminate() {
    AbortForClose();
    flags_.Force();
}

void Session::ClearResultLines() {
    for (int line = 1; line <= kResultLines; ++line)
        SetLine(line, "");
}

void Session::BeforeRun() {
    ClearResultLines();
    display_.HideGauge();
    flags_.ResetForOperation();
    SetState(RunState::WaitingForRun);
}

void Session::AfterRun() {
    ClearResultLines();
    display_.HideGauge();
    flags_.OperationOver();
    SetState(RunState::Idle);
}

void Session::BreakError() {
    link_.DiscardBuffers();
    link_.SendByte(ctl::CAN);
    ++failTotal_;
    display_.ShowCounters(passTotal_, failTotal_);
    display_.HideGauge();  // the result lines keep the failure texts
    flags_.OperationOver();
    SetState(RunState::Idle);
    if (hooks_ != nullptr)
        hooks_->PassFinished(failure_, PassFailure{failedLine_, FailureReport()});
    display_.PassEnded(false);
}

bool Session::WaitForRun() {
    while (!flags_.RunRequested()) {
        host_.PumpEvents(flags_.ExitRequested() ? 0 : kForever);
        if (flags_.ExitRequested()) {
            AfterRun();
            return false;
        }
    }
    return true;
}

void Session::PassStart() {
    ClearResultLines();
    SetState(RunState::Pass);
    display_.ShowGauge(workspace_.DeviceEnd());
}

void Session::PassEnding() {
    ++passTotal_;
    display_.ShowCounters(passTotal_, failTotal_);
    link_.SendByte(ctl::ENQ);
    flags_.RunServed();
    SetState(RunState::WaitingForRun);
    if (hooks_ != nullptr)
        hooks_->PassFinished(PassResult::Pass, {});
    display_.PassEnded(true);
}

void Session::FailureEnding(int line) {
    SetLine(line + 1, kCommandAbort);
    // A confirmed stop (or a close) leaves its flag set until BreakError clears it.
    failure_ = flags_.EndRequested() ? PassResult::Stop : PassResult::Fail;
    failedLine_ = line;
    BreakError();
}

std::string Session::Command(const OperationStep& step) const {
    std::string command(step.command);
    switch (step.parameter) {
        case StepParameter::None:
            break;
        case StepParameter::CurEnd:
            command += workspace_.CurEnd();
            break;
        case StepParameter::CurLockBits:
            command += workspace_.CurLockBits();
            break;
    }
    return command + workspace_.CurCode();
}

bool Session::PassOf(Operation op) {
    const OperationInfo& info = InfoOf(op);
    int line = 1;
    for (const OperationStep& step : info.steps) {
        if (info.IsSequence())
            display_.ShowGauge(workspace_.DeviceEnd());
        if (!RunStep(line, step)) {
            FailureEnding(line);
            return false;
        }
        ++line;
    }
    if (!info.passLine.empty())
        SetLine(line, info.passLine);
    return true;
}

bool Session::RunStep(int line, const OperationStep& step) {
    const std::string command = Command(step);
    if (const auto* texts = std::get_if<SingleReplyTexts>(&step.texts))
        return SingleReply(line, command, *texts);
    if (const auto* texts = std::get_if<BlockTexts>(&step.texts))
        return BlockStep(line, command, *texts);
    const auto& texts = std::get<ReadTexts>(step.texts);
    SetLine(line, texts.wait);
    link_.SendCommand(command);
    // Into a copy: a read that fails part-way must not leave the buffer half the chip's and half
    // the file's under the file's name, sum and end, for Save or Program to use.
    HexImage read = workspace_.Buffer.HexBuffer;
    if (!ReadBlocks(line, texts, read))
        return false;
    workspace_.Buffer.HexBuffer = std::move(read);
    workspace_.ReadPassed();
    display_.WorkspaceChanged();
    SetLine(line, texts.pass);
    return true;
}

bool Session::SingleReply(int line, std::string_view command, const SingleReplyTexts& texts) {
    SetLine(line, texts.wait);
    link_.SendCommand(command);
    std::uint8_t reply = 0;
    if (const WaitEnd ended = link_.WaitForByte(reply, kLongReplyMs); ended != WaitEnd::Byte) {
        SetLine(line, texts.Ended(ended));
        return false;
    }
    if (reply == ctl::ACK) {
        display_.SetProgress(workspace_.DeviceEnd());
        SetLine(line, texts.pass);
        return true;
    }
    SetLine(line, reply == ctl::NAK ? texts.fail : texts.error);
    return false;
}

bool Session::BlockStep(int line, std::string_view command, const BlockTexts& texts) {
    SetLine(line, texts.wait);
    link_.SendCommand(command);
    if (!SendBlocks(line, texts))
        return false;
    SetLine(line, texts.pass);
    return true;
}

bool Session::SendBlocks(int line, const BlockTexts& texts) {
    const std::uint32_t end = workspace_.DeviceEnd();
    auto noReply = [&](WaitEnd ended) {
        SetLine(line, texts.Ended(ended));
        return false;
    };
    auto nak = [&] {
        SetLine(line, std::string(texts.failPrefix) + ReadFailureReport());
        return false;
    };
    // The programmer's DC1 that asks for what comes next; false with the failure shown.
    auto request = [&] {
        std::uint8_t b = 0;
        if (const WaitEnd ended = link_.WaitForByte(b, kShortReplyMs); ended != WaitEnd::Byte)
            return noReply(ended);
        if (b == ctl::NAK)
            return nak();
        if (b != ctl::DC1) {
            SetLine(line, texts.error);
            return false;
        }
        return true;
    };

    // Block requests: the programmer paces the transfer with one DC1 per block. The address runs
    // in 32 bits so that a range ending at FFFFh cannot wrap back to 0000h.
    std::uint32_t address = 0;
    do {
        if (!request())
            return false;
        SendBlock(address, line, texts);
        address += kBlockSize;
    } while (address < end && address < 0x10000);

    // End request: one more DC1, answered with DC3.
    if (!request())
        return false;
    link_.SendByte(ctl::DC3);

    // Verdict.
    std::uint8_t b = 0;
    if (const WaitEnd ended = link_.WaitForByte(b, kShortReplyMs); ended != WaitEnd::Byte)
        return noReply(ended);
    if (b == ctl::ACK)
        return true;
    if (b == ctl::NAK)
        return nak();
    SetLine(line, texts.error);
    return false;
}

void Session::SendBlock(std::uint32_t address, int line, const BlockTexts& texts) {
    if (hooks_ != nullptr)
        hooks_->ImageSending(address, kBlockSize);
    const auto& buffer = workspace_.Buffer.HexBuffer;
    std::uint8_t sum = 0;
    for (std::uint32_t k = 0; k < kBlockSize; ++k)
        sum = static_cast<std::uint8_t>(sum + buffer[address + k]);
    const std::string prefix(texts.progress);
    for (std::uint32_t k = 0; k < kBlockSize; ++k) {
        // A line lost mid-block: stop here rather than complain once per character; the next
        // wait ends at once and the failure ending reports it.
        if (!link_.IsOpen())
            return;
        const auto at = static_cast<std::uint16_t>(address + k);
        link_.SendWord(buffer[at]);
        SetLine(line, prefix + HexWordToStr4(at));
        display_.SetProgress(at);
    }
    link_.SendWord(sum);
}

std::string Session::ReadFailureReport() {
    std::string report;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t c = 0;
        if (link_.ReadByte(c, kShortReplyMs))
            report.push_back(static_cast<char>(c));
    }
    return report;
}

Result<void> Session::ReadBlocks(int line, const ReadTexts& texts, HexImage& buffer) {
    const std::uint32_t end = workspace_.DeviceEnd();
    const std::string prefix(texts.progress);
    // Shows a failure on the line, and hands its text back.
    auto fail = [&](std::string_view text) {
        SetLine(line, text);
        return Error{std::string(text), {}};
    };
    Result<void> failure{};

    // One hex character; false with the failure text shown.
    auto readHex = [&](char& c) {
        std::uint8_t b = 0;
        if (const WaitEnd ended = link_.WaitForByte(b, kShortReplyMs); ended != WaitEnd::Byte) {
            failure = fail(texts.Ended(ended));
            return false;
        }
        if (!HEX(b)) {
            failure = fail(texts.error);
            return false;
        }
        c = static_cast<char>(b);
        return true;
    };
    auto readPair = [&](std::uint8_t& value) {
        char pair[2] = {};
        if (!readHex(pair[0]) || !readHex(pair[1]))
            return false;
        value = HexStr2ToByte(std::string_view(pair, 2));
        return true;
    };

    std::uint32_t address = 0;
    for (;;) {
        // The programmer sends the first block unasked, every further one after our DC1.
        SetLine(line, prefix + HexWordToStr4(static_cast<std::uint16_t>(address)));
        // The block and its sum as hex pairs: the wait may sleep until the whole block is in.
        link_.ExpectReply(2 * (kBlockSize + 1));
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < kBlockSize; ++i) {
            std::uint8_t b = 0;
            if (!readPair(b))
                return failure;
            const auto at = static_cast<std::uint16_t>(address + i);
            buffer[at] = b;
            sum = static_cast<std::uint8_t>(sum + b);
            SetLine(line, prefix + HexWordToStr4(at));
            display_.SetProgress(at);
        }
        std::uint8_t received = 0;
        if (!readPair(received))
            return failure;
        if (received != sum)
            return fail(texts.checksumError);
        address += kBlockSize;
        if (address < end && address < 0x10000) {
            link_.SendByte(ctl::DC1);
        } else {
            link_.SendByte(ctl::DC3);
            break;
        }
    }

    std::uint8_t verdict = 0;
    if (const WaitEnd ended = link_.WaitForByte(verdict, kShortReplyMs); ended != WaitEnd::Byte)
        return fail(texts.Ended(ended));
    if (verdict != ctl::ACK)
        return fail(texts.error);
    return {};
}

}  // namespace kvqor
