// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Firmware.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "link/ControlBytes.h"
#include "link/Hex.h"

namespace kvqor::sim {

namespace {

constexpr std::size_t kCommandChars = 8;
constexpr std::size_t kFrameChars = kCommandChars + 3;  // the command, ETX, two checksum digits
constexpr std::size_t kBlockBytes = 64;
// 64 data bytes as hex digits plus a two-digit checksum: 130 characters.
constexpr std::size_t kBlockChars = 2 * kBlockBytes + 2;

std::string Char(std::uint8_t b) {
    return std::string(1, static_cast<char>(b));
}

}  // namespace

Micros Timing::CharTime() const {
    if (!paced || baud <= 0)
        return 0;
    // Rounds to the nearest microsecond: 10 bits at 9600 baud give (10,000,000 + 4800) / 9600 =
    // 1042. Zero makes characters cross the line instantly.
    return (Micros{bitsPerChar} * 1'000'000 + baud / 2) / baud;
}

Firmware::Firmware(FirmwareSettings settings) : settings_(std::move(settings)) {}

// An empty code selects the chip held in the socket, and any other code selects the chip for that
// device; when there is none it throws.
sim::Chip& Firmware::Chip(std::string_view code) {
    sim::Chip* chip = nullptr;
    if (!code.empty()) {
        chip = socket_.ChipFor(code);
    } else {
        chip = socket_.Held();
    }
    if (chip == nullptr)
        throw std::invalid_argument("no chip in the socket for device code '" + std::string(code) + "'");
    return *chip;
}

bool Firmware::Quiet() const {
    return phase_ == Phase::Idle && out_.empty();
}

// Returns the protocol and the line to idle, ends any stall or trickle and drops queued output.
// The cans_ and enqs_ counters, the command log, the fault plan and the socket are kept.
void Firmware::Reset() {
    phase_ = Phase::Idle;
    frame_.clear();
    block_.clear();
    out_.clear();
    inFree_ = outFree_ = 0;
    chip_ = nullptr;
    reading_ = true;
    takeEvery_ = lastTake_ = repeatEvery_ = 0;
    repeat_.clear();
    repeatNext_ = kNever;
}

Micros Firmware::NextOutputTime() const {
    // The earlier of the next queued output and the next stall repeat; kNever when there is
    // neither.
    return std::min(out_.empty() ? kNever : out_.front().at, repeatNext_);
}

Micros Firmware::NextTakeTime() const {
    if (!reading_)
        return kNever;
    // Zero means characters are taken as soon as they arrive; while trickling, the next take is
    // one period after the last; kNever while stalled.
    return takeEvery_ == 0 ? 0 : lastTake_ + takeEvery_;
}

std::vector<Output> Firmware::TakeDue(Micros now) {
    // A stalled programmer repeats its answer only while the line to the PC is free, so what it
    // has queued stays bounded however long it talks.
    // (Asked for everything at once, it has nothing more to repeat: that would never end.)
    while (repeatEvery_ > 0 && now != kNever && repeatNext_ <= now) {
        // A repeat that falls due while earlier output still holds the line is skipped, not
        // deferred.
        if (outFree_ <= repeatNext_)
            Emit(repeatNext_, repeat_);
        repeatNext_ += repeatEvery_;
    }
    std::vector<Output> due;
    // Emit gives each output a time no earlier than the one before, so popping stops at the first
    // output not yet due.
    while (!out_.empty() && out_.front().at <= now) {
        due.push_back(out_.front());
        out_.pop_front();
    }
    return due;
}

std::string Firmware::Hex2(std::uint8_t value) const {
    std::string s = HexByteToStr2(value);
    if (settings_.lowerCaseHex) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Firmware::Ack() const {
    return Char(ctl::ACK);
}

void Firmware::Receive(std::uint8_t b, Micros now) {
    // The character is taken in once it has crossed the line behind the ones before it.
    const Micros t = std::max(now, inFree_) + settings_.timing.CharTime();
    inFree_ = t;
    // Records when the character came, from which NextTakeTime spaces the next take while
    // trickling.
    lastTake_ = now;

    // CAN cancels in every phase, even in the middle of a frame or block.
    if (b == ctl::CAN) {
        ++cans_;
        Abort(t);
        return;
    }
    switch (phase_) {
        case Phase::Idle:
            // In idle only STX opens a frame, and ENQ is only counted; any other character is
            // dropped without an answer.
            if (b == ctl::STX) {
                frame_.clear();
                phase_ = Phase::Frame;
            } else if (b == ctl::ENQ) {
                ++enqs_;
            }
            return;
        case Phase::Frame:
            FrameByte(b, t);
            return;
        case Phase::WaitDc3:
            if (b == ctl::DC3) {
                Give(t, settings_.timing.reply, {Ack()}, kVerdict);
            } else {
                Refuse(t, kReportProtocol, kVerdict);
            }
            return;
        case Phase::WaitBlock:
            // With reportInVerdict, a failure held back during the blocks turns the verdict into a
            // refusal that carries the first failing address.
            if (b == ctl::DC3 && !firstFailure_.empty()) {
                Refuse(t, firstFailure_, kVerdict);
            } else if (b == ctl::DC3) {
                Give(t, settings_.timing.reply, {Ack()}, kVerdict);
            } else if (HEX(b)) {
                block_.assign(1, static_cast<char>(b));
                phase_ = Phase::InBlock;
            } else {
                // A refusal here answers in the place of the block the PC was about to send.
                Refuse(t, kReportProtocol, blocks_ + 1);
            }
            return;
        case Phase::InBlock:
            if (!HEX(b)) {
                Refuse(t, kReportBlockHex, blocks_ + 1);
                return;
            }
            block_.push_back(static_cast<char>(b));
            // EndOfBlock runs once all 130 digits are in.
            if (block_.size() == kBlockChars)
                EndOfBlock(t);
            return;
        case Phase::WaitReadAnswer:
            if (b == ctl::DC1) {
                // blocks_ already holds the index of the next block, set by SendReadBlock.
                SendReadBlock(t, settings_.timing.readBlock, blocks_);
            } else if (b == ctl::DC3) {
                Give(t, settings_.timing.reply, {Ack()}, kVerdict);
            } else {
                Refuse(t, kReportProtocol, blocks_);
            }
            return;
    }
}

void Firmware::FrameByte(std::uint8_t b, Micros t) {
    frame_.push_back(static_cast<char>(b));
    // i is the index of the character just added: 0..7 must be hex digits, 8 must be ETX, and 9
    // and 10 are the checksum digits.
    const std::size_t i = frame_.size() - 1;
    // The opcode is known from the first two digits, so a frame refused later is still logged and
    // fault-matched under its exchange.
    if (i == 1)
        exchange_ =
            HEX(frame_[0]) && HEX(frame_[1]) ? ExchangeForOpcode(HexStr2ToByte(frame_)) : Exchange::Any;
    const bool fits = i == kCommandChars ? b == ctl::ETX : HEX(b);
    if (!fits) {
        // A frame broken at its first character gets no exchange, rather than the one left from
        // the previous command.
        if (i == 0)
            exchange_ = Exchange::Any;
        // The log keeps at most the eight command characters received before the bad one.
        command_ = frame_.substr(0, std::min(i, kCommandChars));
        commands_.push_back({t, command_, exchange_, {}});
        if (observer_)
            observer_(commands_.back());
        Refuse(t, kReportFrame, 0);
        return;
    }
    if (frame_.size() == kFrameChars)
        Dispatch(t);
}

void Firmware::Dispatch(Micros t) {
    command_ = frame_.substr(0, kCommandChars);
    commands_.push_back({t, command_, exchange_, {}});
    if (observer_)
        observer_(commands_.back());

    std::array<unsigned, 4> bytes{};
    // Command "0D000000" sums to 3 + 0x0D = 0x10, so its frame must end in "10".
    unsigned sum = 3;
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[k] = HexStr2ToByte(std::string_view(command_).substr(2 * k, 2));
        sum += bytes[k];
    }
    if ((sum & 0xFF) != HexStr2ToByte(std::string_view(frame_).substr(kCommandChars + 1, 2))) {
        Refuse(t, kReportChecksum, 0);
        return;
    }
    if (exchange_ == Exchange::Any) {
        Refuse(t, kReportOpcode, 0);
        return;
    }
    const Timing& time = settings_.timing;
    if (exchange_ == Exchange::Identify) {
        // The device code is cut or padded with spaces to exactly eight characters.
        std::string code = settings_.code.substr(0, kCommandChars);
        code.resize(kCommandChars, ' ');
        std::uint8_t codeSum = 0;
        for (char c : code)
            codeSum = static_cast<std::uint8_t>(codeSum + static_cast<std::uint8_t>(c));
        // Because hexFrom is kCommandChars, a LowerCase fault changes only the checksum digits;
        // the PC's DC3 then closes the exchange.
        Give(t, time.reply, {code + Hex2(codeSum), Phase::WaitDc3, {true, true}, kCommandChars}, 0);
        return;
    }

    // The last two command characters name the device.
    chip_ = socket_.ChipFor(std::string_view(command_).substr(6, 2));
    if (chip_ == nullptr) {
        Refuse(t, kReportDevice, 0);
        return;
    }
    // Characters 2..5 form a 16-bit parameter: "05" "0180" "xx" gives 0x0180 = 384.
    const unsigned parameter = bytes[1] * 256 + bytes[2];
    // Cleared for each command so that an earlier program, verify or read does not carry into this
    // one.
    blocks_ = 0;
    firstFailure_.clear();
    switch (exchange_) {
        case Exchange::Erase:
            chip_->Erase();
            Give(t, time.erase, {Ack()}, 0);
            return;
        case Exchange::BlankCheck:
            if (parameter >= chip_->Size()) {
                Refuse(t, kReportParameter, 0);
            } else if (chip_->IsBlank(parameter)) {
                Give(t, time.blankCheck, {Ack()}, 0);
            } else {
                // A refusal for a chip that is not blank still takes the full blank-check time.
                Refuse(t, kReportNotBlank, 0, time.blankCheck);
            }
            return;
        case Exchange::Program:
            if (chip_->ProgrammingLocked()) {
                Refuse(t, kReportLocked, 0);
                return;
            }
            [[fallthrough]];
        case Exchange::Verify:
            // Program and verify both answer DC1 and then take blocks; EndOfBlock tells them apart
            // by exchange_.
            Give(t, time.reply, {Char(ctl::DC1), Phase::WaitBlock}, 0);
            return;
        case Exchange::Read:
            SendReadBlock(t, time.readBlock, 0);
            return;
        case Exchange::Lock:
            if (parameter < 1 || parameter > static_cast<unsigned>(chip_->LockBits())) {
                Refuse(t, kReportParameter, 0);
                return;
            }
            chip_->Lock(static_cast<int>(parameter));
            Give(t, time.lock, {Ack()}, 0);
            return;
        case Exchange::ReadFuse:
        case Exchange::ReadLock:
            if (exchange_ == Exchange::ReadFuse && !chip_->HasFuses()) {
                Refuse(t, kReportNoFuses, 0);
                return;
            }
            // ReadLock answers even without fuses; the answer is two hex digits without a checksum
            // and ends the exchange.
            Give(t, time.reply,
                 {Hex2(exchange_ == Exchange::ReadFuse ? chip_->FuseByte() : chip_->LockByte()),
                  Phase::Idle,
                  {true, false}},
                 0);
            return;
        case Exchange::WriteFuse:
            if (!chip_->HasFuses()) {
                Refuse(t, kReportNoFuses, 0);
            } else if (parameter > 0xFF) {
                Refuse(t, kReportParameter, 0);
            } else {
                chip_->WriteFuses(static_cast<std::uint8_t>(parameter));
                Give(t, time.fuse, {Ack()}, 0);
            }
            return;
        default:
            Refuse(t, kReportOpcode, 0);
            return;
    }
}

void Firmware::EndOfBlock(Micros t) {
    std::array<std::uint8_t, kBlockBytes> data{};
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        data[i] = HexStr2ToByte(std::string_view(block_).substr(2 * i, 2));
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    // The answer after block n is reply n: the third block (blocks_ 2) lands at 128..191 and its
    // answer is reply 3.
    const int answerAfter = blocks_ + 1;
    if (sum != HexStr2ToByte(std::string_view(block_).substr(2 * kBlockBytes, 2))) {
        Refuse(t, kReportBlockSum, answerAfter);
        return;
    }
    const std::size_t address = static_cast<std::size_t>(blocks_) * kBlockBytes;
    if (address + kBlockBytes > chip_->Size()) {
        Refuse(t, kReportAddress, answerAfter);
        return;
    }
    const bool program = exchange_ == Exchange::Program;
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        const bool good =
            program ? chip_->Program(address + i, data[i]) : chip_->Read(address + i) == data[i];
        if (good)
            continue;
        const std::string report = HexWordToStr4(static_cast<std::uint16_t>(address + i));
        // Without reportInVerdict, the first failure ends the exchange at once with its four-digit
        // address. With it, all 64 bytes are still programmed or compared, and only the first
        // failing address is kept for the verdict.
        if (!settings_.reportInVerdict) {
            Refuse(t, report, answerAfter);
            return;
        }
        if (firstFailure_.empty())
            firstFailure_ = report;
    }
    blocks_ = answerAfter;
    // The DC1 asking for the next block comes after the block's work time.
    const Micros work = program ? settings_.timing.programBlock : settings_.timing.verifyBlock;
    Give(t, work, {Char(ctl::DC1), Phase::WaitBlock}, blocks_);
}

void Firmware::SendReadBlock(Micros t, Micros delay, int index) {
    const std::size_t address = static_cast<std::size_t>(index) * kBlockBytes;
    if (address + kBlockBytes > chip_->Size()) {
        Refuse(t, kReportAddress, index);
        return;
    }
    std::string text;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        const std::uint8_t b = chip_->Read(address + i);
        sum = static_cast<std::uint8_t>(sum + b);
        text += Hex2(b);
    }
    text += Hex2(sum);
    // The PC's next DC1 then fetches the following block.
    blocks_ = index + 1;
    // The block at index n is reply n, so the first block read is reply 0.
    Give(t, delay, {std::move(text), Phase::WaitReadAnswer, {true, true}}, index);
}

void Firmware::Abort(Micros t) {
    phase_ = Phase::Idle;
    // A character already on its way finishes; the rest is never sent. A pulled cable stays pulled.
    const Micros charTime = settings_.timing.CharTime();
    // Output.at is when a byte finishes, so at - charTime is when it starts; bytes not started by
    // t are removed, and other outputs stay.
    std::erase_if(out_,
                  [&](const Output& o) { return o.kind == Output::Kind::Byte && o.at - charTime >= t; });
    // Rebuilt from what remains, so new output queues behind a byte still in flight.
    outFree_ = 0;
    for (const Output& o : out_)
        outFree_ = std::max(outFree_, o.at);
}

void Firmware::Refuse(Micros t, std::string_view reason, int reply) {
    Refuse(t, reason, reply, settings_.timing.reply);
}

void Firmware::Refuse(Micros t, std::string_view reason, int reply, Micros delay) {
    // Only a command's first refusal is logged, so a later NAK in the same exchange does not
    // overwrite it.
    if (!commands_.empty() && commands_.back().nak.empty())
        commands_.back().nak = std::string(reason);
    std::string text = Char(ctl::NAK);
    // Only program and verify NAKs carry the report text; other refusals are a bare NAK.
    if (exchange_ == Exchange::Program || exchange_ == Exchange::Verify)
        text += reason;
    Give(t, delay, {std::move(text)}, reply);
}

void Firmware::Give(Micros t, Micros delay, Answer answer, int reply) {
    // The plan is asked about every answer and refusal, with its reply number and the shape of the
    // answer about to go out.
    const auto fault = faults_.Strike({exchange_, reply}, answer.shape, command_, t);
    // The phase is set first, so the faults below can send the programmer back to idle.
    phase_ = answer.next;
    Micros ready = t + delay;
    std::string& text = answer.text;
    bool drop = false;
    if (fault) {
        switch (fault->kind) {
            case FaultKind::Silence:
                // Nothing is sent, and the programmer waits for a new command.
                phase_ = Phase::Idle;
                return;
            case FaultKind::Delay:
                ready += fault->delay;
                break;
            case FaultKind::Nak:
                text = Char(ctl::NAK) + fault->text;
                phase_ = Phase::Idle;
                break;
            case FaultKind::Byte:
                text = Char(fault->byte);
                phase_ = Phase::Idle;
                break;
            case FaultKind::Garbage:
                text = fault->text + text;
                break;
            case FaultKind::BadChecksum: {
                // The last two digits go up by one: "3F" becomes "40" and "FF" wraps to "00"; Hex2
                // applies the lower-case setting.
                const std::size_t at = text.size() - 2;
                text.replace(at, 2, Hex2(static_cast<std::uint8_t>(HexStr2ToByte(text.substr(at)) + 1)));
                break;
            }
            case FaultKind::NonHex:
                // The position is clamped to the last character of the answer.
                text[std::min(fault->position, text.size() - 1)] = static_cast<char>(fault->byte);
                break;
            case FaultKind::LowerCase:
                for (std::size_t i = answer.hexFrom; i < text.size(); ++i) {
                    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
                }
                break;
            case FaultKind::DropLine:
                // Keeps only the first position characters; the line drop is queued after them.
                text.resize(std::min(fault->position, text.size()));
                drop = true;
                phase_ = Phase::Idle;
                break;
            case FaultKind::Stall:
                // The programmer stops taking characters; repeats start one period after the
                // answer is ready.
                reading_ = false;
                if (fault->delay > 0 && !text.empty()) {
                    repeat_ = text;
                    repeatEvery_ = fault->delay;
                    repeatNext_ = ready + fault->delay;
                }
                break;
            case FaultKind::Trickle:
                // The slow pace counts from this answer onward.
                takeEvery_ = fault->delay > 0 ? fault->delay : kTrickleDefault;
                lastTake_ = t;
                break;
        }
    }
    Emit(ready, text);
    if (drop)
        out_.push_back({Output::Kind::DropLine, 0, std::max(ready, outFree_)});
}

void Firmware::Emit(Micros ready, std::string_view text) {
    const Micros charTime = settings_.timing.CharTime();
    for (char c : text) {
        // Each character finishes charTime after the later of ready and the previous character's
        // end: ready 5000 on a free line at 1042 per character gives 6042, then 7084.
        outFree_ = std::max(ready, outFree_) + charTime;
        out_.push_back({Output::Kind::Byte, static_cast<std::uint8_t>(c), outFree_});
    }
}

}  // namespace kvqor::sim
