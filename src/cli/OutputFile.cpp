// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OutputFile.h"

#include <fcntl.h>

#include <cerrno>

namespace kvqor::cli {

Result<int> OpenOutputFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | flags, 0644);
    if (fd < 0) {
        Error why = Error::FromErrno(errno);
        // ENXIO is what open with O_NONBLOCK gives on a FIFO without a reader; the message says so
        // instead.
        if (why.code == std::errc::no_such_device_or_address)
            why.message = "a pipe with no reader";
        return why;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace kvqor::cli
