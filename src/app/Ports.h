// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entries of the port box and how each is opened: "Com1" to "Com4" (the platform's first four
// serial ports), the other serial ports the system reports (with the adapter's description and
// serial number, and their stable /dev/serial/by-id names), names the user typed that opened a
// programmer, and the built-in simulated programmer for trying every function without hardware.
// The box also takes any port name typed into it (link/PortName.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "link/Result.h"
#include "link/Wire.h"

namespace kvqor::app {

inline const QString kSimulatedProgrammer = QStringLiteral("Simulated programmer");

// A serial port as the system reports it.
struct SystemPort {
    QString name;          // "ttyUSB0"
    QString description;   // "FT232R USB UART"; may be empty
    QString serialNumber;  // the adapter's own; may be empty
    QString byId;          // "/dev/serial/by-id/usb-FTDI_..." where the system made one
};

// One line of the box: what it shows, and the port name that opening it uses.
struct PortEntry {
    QString text;
    QString name;
    bool operator==(const PortEntry&) const = default;
};

// Com1 to Com4; then each system port not already among them, with its description and serial
// number beside the name, followed by its by-id name; then the typed names not already listed;
// then the simulated programmer.
QList<PortEntry> PortBoxEntries(const QList<SystemPort>& systemPorts, const QStringList& typed = {});

// The texts of the box for system ports known by name only.
QStringList PortBoxItems(const QStringList& systemPorts);

class PortOpener {
public:
    virtual ~PortOpener() = default;

    // The serial ports the system reports now, by system name ("ttyUSB0").
    virtual QStringList SystemPorts() = 0;
    // The same with what the system knows of each adapter.
    virtual QList<SystemPort> SystemPortDetails() {
        QList<SystemPort> ports;
        for (const QString& name : SystemPorts())
            ports.append(SystemPort{name, {}, {}, {}});
        return ports;
    }

    // Opens the port of a box entry, or any typed port name, at 19200 baud, 8 data bits, no
    // parity, 1 stop bit. On failure, why in the platform's words.
    virtual Result<std::unique_ptr<Wire>> Open(const QString& entry) = 0;
};

}  // namespace kvqor::app
