// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial numbers and the pass record for every programmer of one program: the front ends set it
// up once, and each programmer's Session reports its passes to a PassTracker of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ops/PassHooks.h"
#include "production/CentralUploader.h"
#include "production/PassDatabase.h"
#include "production/SerialAllocator.h"

namespace kvqor::production {

// The image a pass programs, as its row names it.
struct PassImage {
    std::string fileSha256;
    std::string checksum;
};

// What every pass of a run shares in its row.
struct LineInfo {
    std::string station;       // host name unless given
    std::string operatorName;  // login name unless given
    std::string file;
    std::string fileSha256;
    std::string checksum;
    std::string version;
    std::string job;  // the job file the run follows, and its SHA-256; empty without one
    std::string jobSha256;
};

// The station's host name.
std::string HostName();
// The name of the user running the program.
std::string LoginName();

// The step of `op` on result line `line` ("program", or for auto "erase", "blank", ...).
std::string StepName(Operation op, std::string_view operationName, int line);

class ProductionLine {
public:
    std::unique_ptr<SerialNumbers> serial;      // nullptr without serial numbers
    std::unique_ptr<PassDatabase> database;     // nullptr without a pass record
    std::unique_ptr<CentralUploader> uploader;  // nullptr without a central record
    LineInfo info;
    // Where the passes' times come from (the wall clock unless a test says otherwise).
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };

    // Records a row (and wakes the uploader); a failure's message names the file.
    Result<void> Record(const PassRow& row);
    // Rows waiting for the central record; empty without one.
    std::optional<std::int64_t> CentralWaiting() const;
};

// One programmer's pass data: what it is, and how it reports.
struct PortInfo {
    std::string port;
    std::string portId;
    std::string programmer;
    std::string part;
    std::string operation;  // as the front end names it ("auto", "fuse-write")
};

class PassTracker : public PassHooks {
public:
    PassTracker(ProductionLine& line, PortInfo port) : line_(line), port_(std::move(port)) {}

    // The programmer's code and the like, once known.
    PortInfo& Port() { return port_; }

    // This programmer loaded the file again: its passes from now on program this image rather
    // than the one the line loaded at the start.
    void UseImage(PassImage image) { image_ = std::move(image); }
    // This programmer's passes program the image of `file` rather than the line's (a window of
    // several programmers with a file of its own): its rows name it.
    void UseFile(std::string file) { file_ = std::move(file); }

    bool PassStarting(Operation op, Workspace& workspace) override;
    void ImageSending(std::uint32_t first, std::uint32_t count) override;
    void PassFinished(PassResult result, const PassFailure& failure) override;

    // A pass that has no run cycle (a fuse write): recorded at once.
    bool RecordOther(bool passed, const std::string& report);

    // The number of the last pass that started, if it took one.
    std::optional<std::uint64_t> LastSerial() const { return serial_; }
    // Whether that number is spent: the pass passed, or its field was sent before it ended. A
    // number that is not spent was given back, and the pass's row names no serial.
    bool LastSerialSpent() const { return serialSent_ || passed_; }
    // Whether the last pass is in the record (false without one).
    bool LastRecorded() const { return recorded_; }
    // Why production cannot go on (a number not taken, a row not written); empty while it can.
    const std::string& Error() const { return error_; }

private:
    PassRow Row(std::string_view result) const;
    // Records the row in the pass record, if there is one; whether it is there now. A failure
    // stops production.
    bool RecordRow(const PassRow& row);

    ProductionLine& line_;
    PortInfo port_;
    std::optional<PassImage> image_;
    std::optional<std::string> file_;
    Operation op_ = Operation::Erase;
    std::chrono::system_clock::time_point startedAt_;
    std::optional<std::uint64_t> serial_;
    bool serialSent_ = false;  // some byte of the number's field went to the programmer
    bool passed_ = false;
    bool recorded_ = false;
    std::string error_;
};

}  // namespace kvqor::production
