// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/OpenPort.h"

#include "link/PortName.h"
#include "wire/SerialWire.h"
#include "wire/SimWire.h"
#include "wire/TcpWire.h"

namespace kvqor {

OpenedPort OpenPort(std::string_view name) {
    std::string error;
    const auto address = ParsePortName(name, error);
    if (!address)
        return {nullptr, error};
    switch (address->kind) {
        case PortKind::Sim:
            return {std::make_unique<SimWire>(), {}};
        case PortKind::Tcp:
        case PortKind::Rfc2217: {
            auto tcp = std::make_unique<TcpWire>();
            if (!tcp->Open(*address))
                return {nullptr, tcp->ErrorText()};
            return {std::move(tcp), {}};
        }
        case PortKind::Serial:
            break;
    }
    auto serial = std::make_unique<SerialWire>();
    if (!serial->Open(address->path))
        return {nullptr, serial->ErrorText()};
    return {std::move(serial), {}};
}

}  // namespace kvqor
