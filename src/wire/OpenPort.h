// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a port by any name of the port-name grammar (link/PortName.h): "sim" for the built-in
// simulated programmer, "Com1" to "Com4", a system port name or a path (a pseudo-terminal, a
// symlink), "tcp:HOST:PORT" and "rfc2217:HOST:PORT" for a programmer behind a serial device
// server. The window and the command line both open their ports here.

#include <memory>
#include <string_view>

#include "link/Result.h"
#include "link/Wire.h"

namespace kvqor {

// A SimWire, SerialWire or TcpWire; when it cannot be opened, why not in the system's words (the
// caller names the port).
Result<std::unique_ptr<Wire>> OpenPort(std::string_view name);

}  // namespace kvqor
