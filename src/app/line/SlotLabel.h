// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name a programmer's tile gets until the operator renames it: the socket it hangs on, as the
// system's stable names tell it, since /dev/ttyUSB3 says nothing about where on the bench it is
// and changes with the order the adapters were plugged in.

#include <QString>

namespace kvqor::app {

// The short form of the port's /dev/serial/by-path name (the USB connector chain, "USB 1-2.3"),
// else of its /dev/serial/by-id name (the adapter's serial number, "FTDI A9K1"), else the port
// name as the status line names it. `serialDir` is where those folders are ("/dev/serial").
QString DefaultSlotLabel(const QString& port, const QString& serialDir = QStringLiteral("/dev/serial"));

// The short forms of the two kinds of stable name, from the link's own name.
QString ShortByPathName(const QString& linkName);
QString ShortByIdName(const QString& linkName);

}  // namespace kvqor::app
