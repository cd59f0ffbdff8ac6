// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OutputFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kvqor::cli {

int OpenOutputFile(const std::string& path, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | flags, 0644);
    if (fd < 0) {
        error = errno == ENXIO ? "a pipe with no reader" : std::strerror(errno);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace kvqor::cli
