// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the ports a user can give, in the window's port box and on the command line:
//   Com1 to Com4          the platform's first four serial ports (any case)
//   sim                   the built-in simulated programmer (any case)
//   tcp:HOST:PORT         a raw TCP connection to a serial device server (ser2net's "tcp")
//   rfc2217:HOST:PORT     telnet with the COM-PORT option (ser2net's "telnet(rfc2217)")
//   anything else         a serial device: a path ("/dev/ttyUSB0", "/dev/serial/by-id/...", a
//                         pseudo-terminal or a symlink to one; relative paths are taken from the
//                         current folder) or a bare system name ("ttyUSB0", looked for in /dev).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("tcp:[::1]:2000").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/Result.h"

namespace kvqor {

enum class PortKind { Serial, Sim, Tcp, Rfc2217 };

struct PortAddress {
    PortKind kind = PortKind::Serial;
    std::string path;        // Serial: the device to open
    std::string host;        // Tcp, Rfc2217: without brackets
    std::uint16_t port = 0;  // Tcp, Rfc2217

    // "127.0.0.1:2000", "[::1]:2000": how messages name a network address.
    std::string HostPort() const;
};

// The port a name stands for, or what is wrong with the name.
Result<PortAddress> ParsePortName(std::string_view name);

// 1 to 4 for "Com1" to "Com4" (any case), otherwise 0.
int ComNumber(std::string_view name);

// The device path to open for a serial port name: "Com1" gives /dev/ttyS0 ... "Com4" /dev/ttyS3;
// a bare system name is looked for under /dev; a relative path is taken from the current folder;
// an absolute path is kept as it is.
std::string SystemPortPath(std::string_view name);

// The label the status line names the port by: "Com2" for port 2, otherwise the name as given.
std::string PortLabel(std::string_view name);

// Two names with the same key reach the same line (a path and a symlink to it excepted).
std::string PortKey(std::string_view name);

}  // namespace kvqor
