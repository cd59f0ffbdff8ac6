// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/SlotLabel.h"

#include <QRegularExpression>
#include <filesystem>

#include "link/PortName.h"

namespace kvqor::app {

namespace fs = std::filesystem;

namespace {

// The link under `folder` that points at the same device as `target`; empty when none does.
QString LinkTo(const fs::path& folder, const fs::path& target) {
    // error_code overloads: a missing folder or a broken link gives an empty result, not an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code linkError;
        // Each link is resolved to its final path and compared with the already resolved target.
        const fs::path resolved = fs::canonical(entry.path(), linkError);
        if (!linkError && resolved == target)
            return QString::fromStdString(entry.path().filename().string());
    }
    return {};
}

}  // namespace

// "pci-0000:00:14.0-usb-0:2.3:1.0-port0" gives "USB 0-2.3"; a name without the usb part only loses
// a trailing -portN.
QString ShortByPathName(const QString& linkName) {
    // pci-0000:00:14.0-usb-0:2.3:1.0-port0: the hub ports 2.3 are the connector.
    static const QRegularExpression usb(QStringLiteral("usb(?:v2)?-(\\d+):([\\d.]+):"));
    if (const auto match = usb.match(linkName); match.hasMatch())
        return QStringLiteral("USB %1-%2").arg(match.captured(1), match.captured(2));
    static const QRegularExpression tail(QStringLiteral("-port\\d+$"));
    QString name = linkName;
    return name.remove(tail);
}

// "usb-FTDI_FT232R_USB_UART_A9K1XYZ-if00-port0" gives "FTDI A9K1XYZ": the first segment and the
// last, without -ifNN and -portN; a name that does not match is returned whole.
QString ShortByIdName(const QString& linkName) {
    // usb-FTDI_FT232R_USB_UART_A9K1XYZ-if00-port0: the maker and the adapter's serial number.
    static const QRegularExpression id(
        QStringLiteral("^(?:usb|pci)-([^_]+)_(?:.*_)?([^_]+?)(?:-if\\d+)?(?:-port\\d+)?$"));
    if (const auto match = id.match(linkName); match.hasMatch())
        return match.captured(1) + QLatin1Char(' ') + match.captured(2);
    return linkName;
}

// For a serial port, a by-path link names the connector and is tried first, then a by-id link; any
// other port, or one with neither link, gets PortLabel's name.
QString DefaultSlotLabel(const QString& port, const QString& serialDir) {
    const std::string name = port.toStdString();
    const auto address = ParsePortName(name);
    if (address && address->kind == PortKind::Serial) {
        std::error_code ec;
        // Resolved so it can be compared with each link's resolved path; if it cannot be resolved,
        // the links are skipped.
        const fs::path target = fs::canonical(SystemPortPath(name), ec);
        if (!ec) {
            const fs::path dir = serialDir.toStdString();
            if (const QString byPath = LinkTo(dir / "by-path", target); !byPath.isEmpty())
                return ShortByPathName(byPath);
            if (const QString byId = LinkTo(dir / "by-id", target); !byId.isEmpty())
                return ShortByIdName(byId);
        }
    }
    return QString::fromStdString(PortLabel(name));
}

}  // namespace kvqor::app
