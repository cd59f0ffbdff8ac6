// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Ports.h"

#include <algorithm>

#include "link/PortName.h"

namespace kvqor::app {

namespace {

// The description and serial number, where known, follow the name in parentheses. With both
// present this gives "ttyUSB0  (FT232R USB UART, serial X)". With neither, it gives the bare name.
QString Described(const SystemPort& port) {
    QStringList about;
    if (!port.description.isEmpty())
        about << port.description;
    if (!port.serialNumber.isEmpty())
        about << QStringLiteral("serial %1").arg(port.serialNumber);
    return about.isEmpty() ? port.name
                           : QStringLiteral("%1  (%2)").arg(port.name, about.join(QStringLiteral(", ")));
}

QString PathOf(const QString& name) {
    return QString::fromStdString(SystemPortPath(name.toStdString()));
}

}  // namespace

QList<PortEntry> PortBoxEntries(const QList<SystemPort>& systemPorts, const QStringList& typed) {
    QList<PortEntry> entries;
    // Entries are kept apart by device path and not by name, so two names for one device give one
    // entry.
    QStringList paths;  // the devices already in the box
    // Com1 to Com4 are always listed first. A system port on one of their devices is skipped.
    for (const QString& com :
         {QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"), QStringLiteral("Com4")}) {
        entries.append({com, com});
        paths << PathOf(com);
    }
    for (const SystemPort& port : systemPorts) {
        const QString path = PathOf(port.name);
        if (paths.contains(path))
            continue;
        paths << path;
        entries.append({Described(port), port.name});
        // The by-id name is itself a path, so it goes into `paths` as it stands.
        if (!port.byId.isEmpty() && !paths.contains(port.byId)) {
            entries.append({port.byId, port.byId});
            paths << port.byId;
        }
    }
    for (const QString& name : typed) {
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const PortEntry& e) { return e.name == name || e.text == name; });
        // A typed name is left out when it matches any entry's name or text. The simulated
        // programmer is left out here because it is appended after the loop.
        if (!listed && name != kSimulatedProgrammer)
            entries.append({name, name});
    }
    entries.append({kSimulatedProgrammer, kSimulatedProgrammer});
    return entries;
}

// The system ports get empty details and no typed names are passed, so the texts are the bare
// names plus the fixed entries.
QStringList PortBoxItems(const QStringList& systemPorts) {
    QList<SystemPort> ports;
    for (const QString& name : systemPorts)
        ports.append(SystemPort{name, {}, {}, {}});
    QStringList items;
    for (const PortEntry& e : PortBoxEntries(ports))
        items << e.text;
    return items;
}

}  // namespace kvqor::app
