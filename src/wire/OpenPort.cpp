// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/OpenPort.h"

#include "link/PortName.h"
#include "wire/SerialWire.h"
#include "wire/SimWire.h"
#include "wire/TcpWire.h"

namespace kvqor {

Result<std::unique_ptr<Wire>> OpenPort(std::string_view name) {
    const auto address = ParsePortName(name);
    // A name the grammar rejects returns the parse failure unchanged.
    if (!address)
        return address.Failure();
    switch (address->kind) {
        case PortKind::Sim:
            return std::unique_ptr<Wire>(std::make_unique<SimWire>());
        case PortKind::Tcp:
        // Both kinds open a TcpWire, which is given the whole parsed address rather than a path.
        case PortKind::Rfc2217: {
            auto tcp = std::make_unique<TcpWire>();
            if (Result<void> opened = tcp->Open(*address); !opened)
                return opened.Failure();
            // Converted to the base pointer that the Result holds.
            return std::unique_ptr<Wire>(std::move(tcp));
        }
        case PortKind::Serial:
            // Leaves the switch so the serial port is opened below, by path alone.
            break;
    }
    auto serial = std::make_unique<SerialWire>();
    if (Result<void> opened = serial->Open(address->path); !opened)
        return opened.Failure();
    return std::unique_ptr<Wire>(std::move(serial));
}

}  // namespace kvqor
