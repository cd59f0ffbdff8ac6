// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopPorts.h"

#include <QSerialPortInfo>
#include <filesystem>
#include <map>
#include <string>

#include "link/PortName.h"
#include "wire/OpenPort.h"
#include "wire/SerialWire.h"
#include "wire/SimWire.h"

namespace kvqor::app {

namespace {

class DesktopPorts : public PortOpener {
public:
    QStringList SystemPorts() override {
        QStringList names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names << info.portName();
        return names;
    }

    QList<SystemPort> SystemPortDetails() override {
        // The stable names udev makes for USB adapters, by the device each points at.
        std::map<std::string, std::string> byId;
        std::error_code ec;
        for (const auto& link : std::filesystem::directory_iterator("/dev/serial/by-id", ec)) {
            const auto target = std::filesystem::canonical(link.path(), ec);
            if (!ec)
                byId[target.string()] = link.path().string();
        }
        QList<SystemPort> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            SystemPort port{info.portName(), info.description(), info.serialNumber(), {}};
            if (const auto it = byId.find(info.systemLocation().toStdString()); it != byId.end())
                port.byId = QString::fromStdString(it->second);
            ports.append(port);
        }
        return ports;
    }

    Result<std::unique_ptr<Wire>> Open(const QString& entry) override {
        const bool simulated = entry == kSimulatedProgrammer;
        const std::string name = simulated ? std::string(kSimPortName) : entry.toStdString();
        auto port = OpenPort(name);
        if (!port) {
            // A device by its path, a network address as typed.
            const auto address = ParsePortName(name);
            const std::string shown = address && address->kind == PortKind::Serial ? address->path : name;
            return Error{shown + ": " + port.Failure().message, port.Failure().code};
        }
        // The window's host spaces its wake-ups 25 ms apart; with the line's reply hints its Read
        // takes a block's time longer per block. It waits as it did without them.
        if (auto* serial = dynamic_cast<SerialWire*>(port->get()))
            serial->HeedReplyHints(false);
        return std::move(*port);
    }
};

}  // namespace

std::unique_ptr<PortOpener> MakeDesktopPorts() {
    return std::make_unique<DesktopPorts>();
}

}  // namespace kvqor::app
