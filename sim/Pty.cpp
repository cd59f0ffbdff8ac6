// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kvqor::sim {

// Close comes first so that opening again releases the old descriptors. Each later step that fails
// goes through fail, which leaves the object closed with no descriptor kept.
Result<void> Pty::Open() {
    Close();
    // errno is read before Close runs, because the close calls inside Close could overwrite it.
    auto fail = [&](const char* what) -> Result<void> {
        Error why = Error::FromErrno(errno, what);
        Close();
        return why;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0)
        return fail("grantpt");
    if (unlockpt(master_) != 0)
        return fail("unlockpt");
    std::array<char, 128> name{};
    // ptsname_r fails rather than truncating when the slave's name does not fit the 128-byte
    // buffer.
    if (ptsname_r(master_, name.data(), name.size()) != 0)
        return fail("ptsname");
    slavePath_ = name.data();
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return fail("open slave");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0)
        return fail("tcgetattr");
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0)
        return fail("tcsetattr");
    // Only the master is made non-blocking, so the server's reads and writes return EAGAIN instead
    // of waiting.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    return {};
}

void Pty::Close() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    // Setting both to -1 makes IsOpen false and makes a second Close, such as the destructor's, a
    // no-op.
    slave_ = master_ = -1;
    slavePath_.clear();
}

}  // namespace kvqor::sim
