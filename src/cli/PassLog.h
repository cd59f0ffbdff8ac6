// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --log FILE: one CSV row per pass, appended, for traceability on a production line. Several
// ports, and several runs of the program, may write the same file: each row goes out in one
// write to a file opened for appending, so rows never interleave.

#include <mutex>
#include <string>
#include <vector>

#include "link/Result.h"

namespace kvqor::cli {

// The columns of a row, as the header names them.
inline constexpr const char* kPassLogHeader =
    "time,port,programmer,part,operation,file,checksum,result,failure";

class PassLog {
public:
    PassLog() = default;
    ~PassLog();
    PassLog(const PassLog&) = delete;
    PassLog& operator=(const PassLog&) = delete;

    // Opens `path` for appending (creating it), and writes the header into an empty file. False
    // with the system's reason when it cannot.
    Result<void> Open(const std::string& path);

    // Appends one row of the nine columns. False with the reason when the write failed.
    Result<void> Write(const std::vector<std::string>& fields);
    // Some row could not be written: the log is incomplete.
    bool Failed();

private:
    Result<void> WriteAll(const std::string& text);

    std::mutex mutex_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace kvqor::cli
