// SPDX-License-Identifier: GPL-3.0-or-later
// The line window's ports: added by name, by asking every listed serial port, and removed.
#include "app/line/LineWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "app/Dialogs.h"
#include "app/OperatorMode.h"
#include "app/Ports.h"
#include "app/QORForm.h"
#include "app/line/SlotLabel.h"
#include "link/PortName.h"
#include "station/SessionRunner.h"
#include "wire/OpenPort.h"
#include "wire/SimWire.h"

namespace kvqor::app {

// Rebuilds the port box from the system's ports, keeping what the operator had typed.
void LineWindow::FillPortBox() {
    // Kept because clear() also empties the editable text.
    const QString typed = LinePort->currentText();
    LinePort->clear();
    for (const PortEntry& entry : PortBoxEntries(ports_.SystemPortDetails())) {
        // The simulated programmer goes in by its port name, which opens it on any thread.
        const QString name = entry.text == kSimulatedProgrammer ? QStringLiteral("sim") : entry.name;
        // The text is what the operator sees; the data is the name AddPortClick passes to AddPort.
        LinePort->addItem(entry.text, name);
    }
    LinePort->setCurrentText(typed);
}

// Text matching a listed entry uses that entry's data name (so the simulated programmer becomes
// "sim"); any other text is taken as typed, trimmed.
void LineWindow::AddPortClick() {
    const int index = LinePort->findText(LinePort->currentText());
    const QString name =
        index >= 0 ? LinePort->itemData(index).toString() : LinePort->currentText().trimmed();
    // The box is cleared only when the port was added, so a rejected name stays there to be
    // corrected.
    if (!name.isEmpty() && AddPort(name))
        LinePort->setCurrentText(QString());
}

// Checks the name, refuses a port already listed, then builds the tile and its run, wires them to
// the window, lays out the grid and saves the line.
bool LineWindow::AddPort(const QString& port, const QString& label) {
    const std::string name = port.toStdString();
    if (const auto parsed = ParsePortName(name); !parsed) {
        dialogs_.Message(MessageKind::Error, ToQString(parsed.Failure().message));
        return false;
    }
    for (const TileSlot& slot : tiles_) {
        // Ports are compared by PortKey, so two spellings of one port count as one; the simulated
        // port is exempt, so several simulated tiles may be added.
        if (PortKey(slot.port.toStdString()) == PortKey(name) && PortKey(name) != PortKey(kSimPortName)) {
            dialogs_.Message(MessageKind::Error, kPortListed.arg(port));
            return false;
        }
    }
    TileSlot slot;
    slot.port = port;
    // The tile's number is its position plus one; an empty label falls back to DefaultSlotLabel.
    slot.tile = new LineTile(port, label.isEmpty() ? DefaultSlotLabel(port) : label,
                             static_cast<int>(tiles_.size()) + 1, grid_);
    LineTile* tile = slot.tile;
    slot.run = new TileRun(*tile, port, this);
    connect(slot.run, &TileRun::StopAsked, this, &LineWindow::StopAsked);
    connect(slot.run, &TileRun::Ended, this, &LineWindow::TileEnded);
    // The lambdas keep the tile, not its index, and look the index up when the signal comes, since
    // removals shift and renumber the tiles.
    connect(tile, &LineTile::StartClicked, this, [this, tile] { StartTile(IndexOf(tile)); });
    connect(tile, &LineTile::StopClicked, this, [this, tile] { StopTile(IndexOf(tile)); });
    connect(tile, &LineTile::AcknowledgeClicked, this, [this, tile] { AcknowledgeTile(IndexOf(tile)); });
    connect(tile, &LineTile::RemoveClicked, this, [this, tile] { RemovePort(IndexOf(tile)); });
    connect(tile, &LineTile::SlotLabelEdited, this, &LineWindow::SaveLine);
    connect(tile, &LineTile::IncludedChanged, this, &LineWindow::SaveLine);
    // A tile added while a job locks the ports cannot be removed; ApplyControls keeps this in step
    // later.
    tile->SetRemovable(!Locks(JobLock::LinePorts));
    tiles_.push_back(slot);
    LayOutTiles();
    SaveLine();
    return true;
}

// Out-of-range indices and tiles with a running chip are ignored.
void LineWindow::RemovePort(int index) {
    if (index < 0 || index >= TileCount() || tiles_[static_cast<std::size_t>(index)].run->Running())
        return;
    // A copy, so the run and tile pointers are still at hand after the vector entry is erased.
    const TileSlot slot = tiles_[static_cast<std::size_t>(index)];
    tiles_.erase(tiles_.begin() + index);
    delete slot.run;
    // Deferred, since RemovePort can run inside the tile's own RemoveClicked signal.
    slot.tile->deleteLater();
    // Renumbers the remaining tiles so their numbers stay 1 to N in order.
    for (int i = 0; i < TileCount(); ++i)
        tiles_[static_cast<std::size_t>(i)].tile->SetNumber(i + 1);
    LayOutTiles();
    SaveLine();
}

namespace {

// A system port as the line names it: its stable by-id name, which survives replugging.
QString LinePortName(const SystemPort& port) {
    // Falls back to /dev/<name> when the port has no by-id link.
    return port.byId.isEmpty() ? QStringLiteral("/dev/") + port.name : port.byId;
}

}  // namespace

// Only one round of probes at a time: a click while probes are still answering is ignored.
void LineWindow::AddAllClick() {
    if (probesLeft_ > 0)
        return;
    probeFound_.clear();
    probes_.clear();
    QStringList names;
    for (const SystemPort& port : ports_.SystemPortDetails()) {
        const QString name = LinePortName(port);
        bool listed = false;
        // A port already on the line, by PortKey, is not probed again.
        for (const TileSlot& slot : tiles_)
            listed = listed || PortKey(slot.port.toStdString()) == PortKey(name.toStdString());
        if (!listed)
            names << name;
    }
    if (names.isEmpty()) {
        statusBar()->showMessage(kNoProgrammerAnswered);
        return;
    }
    LineAddAll->setEnabled(false);
    // Each probe's end counts this down; the last one adds what was found.
    probesLeft_ = static_cast<int>(names.size());
    for (const QString& name : names) {
        // Every port is asked at once, each on a thread of its own: a port without a programmer
        // costs its time-out once, not once per port.
        auto runner = std::make_unique<station::SessionRunner>(
            [](const std::string& entry) { return kvqor::OpenPort(entry); });
        // Any message a probe raises is answered at once, so no probe waits on the operator.
        connect(runner.get(), &station::SessionRunner::MessageShown, runner.get(),
                [r = runner.get()] { r->MessageClosed(); });
        connect(runner.get(), &station::SessionRunner::Identified, this, [this, name](bool found) {
            if (found)
                probeFound_ << name;
        });
        connect(runner.get(), &station::SessionRunner::Busy, this, [this](bool busy) {
            // Only a run going idle counts; busy reports and all but the last probe return here.
            if (busy || --probesLeft_ > 0)
                return;
            // In the order the system lists them, whatever order they answered in.
            QStringList found;
            // A port that left the system list between probing and now is not added.
            for (const SystemPort& port : ports_.SystemPortDetails()) {
                if (const QString listed = LinePortName(port); probeFound_.contains(listed))
                    found << listed;
            }
            // AddPort checks each name again, so a port added meanwhile is refused with a message.
            for (const QString& port : found)
                AddPort(port);
            statusBar()->showMessage(found.isEmpty() ? kNoProgrammerAnswered : kPortsAdded.arg(found.size()));
            LineAddAll->setEnabled(!Locks(JobLock::LinePorts));
            // Deferred, since this lambda runs inside one of the runners' own signals and clearing
            // now would destroy its sender.
            QTimer::singleShot(0, this, [this] { probes_.clear(); });
        });
        runner->OpenPort(name);
        probes_.push_back(std::move(runner));
    }
}

}  // namespace kvqor::app
