// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TraceLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/OutputFile.h"
#include "link/ControlBytes.h"

namespace kvqor::cli {

// Named control bytes come first. Other bytes from 0x20 to 0x7E are quoted, e.g. 0x30 gives "'0'".
// Any other byte gives an empty name, so Write adds no name column.
std::string TraceByteName(std::uint8_t byte) {
    switch (byte) {
        case ctl::STX:
            return "STX";
        case ctl::ETX:
            return "ETX";
        case ctl::ENQ:
            return "ENQ";
        case ctl::ACK:
            return "ACK";
        case ctl::DC1:
            return "DC1";
        case ctl::DC3:
            return "DC3";
        case ctl::NAK:
            return "NAK";
        case ctl::CAN:
            return "CAN";
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + static_cast<char>(byte) + "'";
    return {};
}

// Close's result is dropped here; call Close yourself to learn whether the trace was written.
TraceLog::~TraceLog() {
    [[maybe_unused]] const Result<void> ignored = Close();
}

// O_TRUNC empties a file that is already there. When fdopen fails, errno is saved before close can
// change it, and the descriptor is closed here because no FILE owns it.
Result<void> TraceLog::Open(const std::string& path) {
    const Result<int> opened = OpenOutputFile(path, O_CREAT | O_TRUNC);
    if (!opened)
        return opened.Failure();
    file_ = ::fdopen(*opened, "w");
    if (file_ == nullptr) {
        const Error why = Error::FromErrno(errno);
        ::close(*opened);
        return why;
    }
    std::fputs(
        "# kvqor-cli trace: milliseconds since the port was opened, port, > sent or < received, "
        "byte in hex, byte\n",
        file_);
    return {};
}

// The name is made outside the lock. For example 0x02 sent on Com1 at 100 ms gives "100 Com1 > 02
// STX", and 0x8F received gives "231 Com1 < 8F" with no trailing blank. Writes after Close are
// dropped.
void TraceLog::Write(std::string_view port, TraceDirection direction, std::uint8_t byte, Millis at) {
    const std::string name = TraceByteName(byte);
    std::lock_guard lock(mutex_);
    if (file_ == nullptr)
        return;
    std::fprintf(file_, "%lld %.*s %c %02X%s%s\n", static_cast<long long>(at), static_cast<int>(port.size()),
                 port.data(), direction == TraceDirection::Sent ? '>' : '<', byte, name.empty() ? "" : " ",
                 name.c_str());
}

void TraceLog::Flush() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr)
        std::fflush(file_);
}

// ferror is read before fclose because the FILE is gone afterwards, and errno is saved straight
// after fclose. A failed close is reported before an earlier write error. file_ is cleared either
// way, so a second Close succeeds.
Result<void> TraceLog::Close() {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr)
        return {};
    const bool failed = std::ferror(file_) != 0;
    const int closed = std::fclose(file_);
    const int closeErrno = errno;
    file_ = nullptr;
    if (closed != 0)
        return Error::FromErrno(closeErrno);
    if (failed)
        return Error{"write error", std::make_error_code(std::errc::io_error)};
    return {};
}

}  // namespace kvqor::cli
