// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PassLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/OutputFile.h"
#include "cli/Report.h"

namespace kvqor::cli {

PassLog::~PassLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

// If fstat or the directory test fails, fd_ stays set and the destructor closes it.
Result<void> PassLog::Open(const std::string& path) {
    Result<int> opened = OpenOutputFile(path, O_APPEND | O_CREAT);
    if (!opened)
        return opened.Failure();
    fd_ = *opened;
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return Error::FromErrno(errno);
    if (S_ISDIR(info.st_mode))
        return Error{"is a directory", std::make_error_code(std::errc::is_a_directory)};
    // Only an empty regular file gets the header: a non-empty file already has one, and a FIFO or
    // device never gets one.
    if (S_ISREG(info.st_mode) && info.st_size == 0)
        return WriteAll(std::string(kPassLogHeader) + "\n");
    return {};
}

Result<void> PassLog::Write(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        row += CsvField(fields[i]);
    }
    row += '\n';
    // The row is built outside the lock; holding it during the write keeps this process's ports
    // from writing at once.
    std::lock_guard lock(mutex_);
    Result<void> written = WriteAll(row);
    // failed_ is never reset, so one lost row marks the whole log incomplete.
    if (!written)
        failed_ = true;
    return written;
}

bool PassLog::Failed() {
    std::lock_guard lock(mutex_);
    return failed_;
}

// This loops over partial writes and retries a write interrupted by a signal; any other error ends
// it.
Result<void> PassLog::WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromErrno(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace kvqor::cli
