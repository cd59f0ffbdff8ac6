// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/ProductionLine.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <vector>

namespace kvqor::production {

std::string HostName() {
    // The buffer is one byte past HOST_NAME_MAX and zeroed, and gethostname is given one byte
    // less, so the last byte stays zero even when the name is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    return name;
}

std::string LoginName() {
    char name[256] = {};
    if (::getlogin_r(name, sizeof name) == 0 && name[0] != '\0')
        return name;
    // Without a controlling terminal (a service, a script under cron) the user's own entry.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no fixed size (zero or less); 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "unknown";
}

std::string StepName(Operation op, std::string_view operationName, int line) {
    const OperationInfo& info = InfoOf(op);
    if (info.IsSequence() && line >= 1 && line <= static_cast<int>(info.steps.size()))
        return std::string(info.steps[static_cast<std::size_t>(line - 1)].name);
    return std::string(operationName);
}

Result<void> ProductionLine::Record(const PassRow& row) {
    if (database == nullptr)
        return {};
    if (auto recorded = database->Record(row); !recorded) {
        const Error& why = recorded.Failure();
        return Error{"cannot record the pass in " + database->Path() + ": " + why.message, why.code};
    }
    // The uploader is woken only after the row is in the file, so it finds that row waiting.
    if (uploader != nullptr)
        uploader->Wake();
    return {};
}

std::optional<std::int64_t> ProductionLine::CentralWaiting() const {
    if (uploader == nullptr)
        return std::nullopt;
    return uploader->Waiting();
}

PassRow PassTracker::Row(std::string_view result) const {
    PassRow row;
    row.started_at = IsoUtcMillis(startedAt_);
    row.finished_at = IsoUtcMillis(line_.now());
    row.station = line_.info.station;
    row.operator_name = line_.info.operatorName;
    row.port = port_.port;
    row.port_id = port_.portId;
    row.programmer = port_.programmer;
    row.part = port_.part;
    row.operation = port_.operation;
    row.file = file_ ? *file_ : line_.info.file;
    row.file_sha256 = image_ ? image_->fileSha256 : line_.info.fileSha256;
    row.checksum = image_ ? image_->checksum : line_.info.checksum;
    // A number that is not spent was given back, so the row leaves the serial empty.
    row.serial = serial_ && LastSerialSpent() ? std::to_string(*serial_) : std::string();
    row.result = result;
    row.kvqor_version = line_.info.version;
    row.job = line_.info.job;
    row.job_sha256 = line_.info.jobSha256;
    return row;
}

bool PassTracker::PassStarting(Operation op, Workspace& workspace) {
    op_ = op;
    // The per-pass state is reset before any refusal, so LastSerial and LastSerialSpent do not
    // describe an earlier pass.
    serial_.reset();
    serialSent_ = false;
    passed_ = false;
    recorded_ = false;
    if (!error_.empty())
        return false;  // production does not go on past a pass it could not keep
    startedAt_ = line_.now();
    // Without serial numbers, or for an operation that programs no image, the pass goes on without
    // a number.
    if (line_.serial == nullptr || !InfoOf(op).UsesImage())
        return true;
    const Result<std::uint64_t> number = line_.serial->Take();
    if (!number) {
        error_ = number.Failure().message;
        return false;
    }
    const SerialField& field = line_.serial->Field();
    const auto bytes = EncodeSerial(field, *number);
    if (!bytes) {
        error_ = bytes.Failure().message;
        (void)line_.serial->GiveBack(*number);
        return false;
    }
    serial_ = *number;
    // The encoded bytes go into the workspace buffer at the field's address, so the image this
    // pass sends carries the number.
    for (std::size_t i = 0; i < bytes->size(); ++i)
        workspace.Buffer.HexBuffer[field.address + i] = (*bytes)[i];
    return true;
}

void PassTracker::ImageSending(std::uint32_t first, std::uint32_t count) {
    if (!serial_)
        return;
    const SerialField& field = line_.serial->Field();
    // This tests whether the chunk [first, first + count) overlaps the field, which ends at End().
    // For example, a field from 0x7F0 to 0x7F4 and a chunk of 0x100 from 0x700 overlap. The |=
    // keeps the flag once any chunk has touched the field.
    serialSent_ |= first < field.End() && field.address < first + count;
}

void PassTracker::PassFinished(PassResult result, const PassFailure& failure) {
    static constexpr std::array<std::string_view, 3> kResults = {"pass", "fail", "stop"};
    passed_ = result == PassResult::Pass;
    // The PassResult value indexes kResults, so Pass, Fail and Stop map to their words by their
    // order.
    PassRow row = Row(kResults[static_cast<std::size_t>(result)]);
    if (result != PassResult::Pass) {
        row.step = StepName(op_, port_.operation, failure.line);
        row.report = failure.report;
    }
    recorded_ = RecordRow(row);
    // A chip that may carry its number keeps it for good, recorded or not: a stop after the field
    // went out (during Verify or Lock) leaves a programmed chip. Only a number that never left
    // the PC goes to the next chip.
    if (!serial_)
        return;
    if (LastSerialSpent()) {
        line_.serial->Spend(*serial_);
    } else if (const auto givenBack = line_.serial->GiveBack(*serial_); !givenBack && error_.empty()) {
        error_ = givenBack.Failure().message;
    }
}

bool PassTracker::RecordOther(bool passed, const std::string& report) {
    // This row carries no number: clearing serial_ keeps it out of Row and out of LastSerial.
    serial_.reset();
    startedAt_ = line_.now();
    PassRow row = Row(passed ? "pass" : "fail");
    if (!passed) {
        row.step = port_.operation;
        row.report = report;
    }
    recorded_ = RecordRow(row);
    // Without a pass record there is nothing to record, so production goes on. With one,
    // production goes on only if the row was written.
    return line_.database == nullptr || recorded_;
}

bool PassTracker::RecordRow(const PassRow& row) {
    if (line_.database == nullptr)
        return false;
    const auto recorded = line_.Record(row);
    // A failure sets error_, which makes the next PassStarting refuse.
    if (!recorded)
        error_ = recorded.Failure().message;
    return recorded.HasValue();
}

}  // namespace kvqor::production
