// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/LineWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/Dialogs.h"
#include "app/FileWatch.h"
#include "app/Ports.h"
#include "app/QORForm.h"
#include "app/line/SlotLabel.h"
#include "device/Catalogue.h"
#include "link/PortName.h"
#include "production/ProductionLine.h"
#include "production/Sha256.h"
#include "wire/SimWire.h"

namespace kvqor::app {

int LineColumns(int tiles) {
    if (tiles <= 1)
        return 1;
    if (tiles <= 4)
        return 2;
    if (tiles <= 9)
        return 3;
    if (tiles <= 16)
        return 4;
    return 6;
}

LineWindow::LineWindow(Dialogs& dialogs, PortOpener& ports, production::ProductionLine* production,
                       QWidget* parent)
    : QMainWindow(parent, Qt::Window), dialogs_(dialogs), ports_(ports), production_(production) {
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(kLineCaption);
    setAcceptDrops(true);
    watch_ = new FileWatch(this);
    connect(watch_, &FileWatch::ChangedOnDisk, this, [this](FileChange) { ShowHeader(); });
    BuildWindow();
    Restore(RememberedLine());
}

LineWindow::~LineWindow() = default;

void LineWindow::BuildWindow() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildControls());
    scroll_ = new QScrollArea(central);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    grid_ = new QWidget(scroll_);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(4);
    scroll_->setWidget(grid_);
    layout->addWidget(scroll_, 1);
    setCentralWidget(central);
    statusBar();
    resize(1200, 900);
}

QWidget* LineWindow::BuildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("LineHeader"));
    header->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(6, 4, 6, 4);
    auto label = [header](const char* name) {
        auto* l = new QLabel(header);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };

    LinePart = new QComboBox(header);
    LinePart->setObjectName(QStringLiteral("LinePart"));
    for (const StructureDevice& d : DeviceTable)
        LinePart->addItem(ToQString(d.DeviceName));
    LinePart->setCurrentIndex(-1);
    LinePart->setPlaceholderText(QStringLiteral("Part"));
    connect(LinePart, &QComboBox::activated, this, &LineWindow::PartChanged);

    LineOperation = new QComboBox(header);
    LineOperation->setObjectName(QStringLiteral("LineOperation"));
    for (const OperationInfo& info : kOperations)
        LineOperation->addItem(ToQString(info.title).trimmed(), static_cast<int>(info.op));
    LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(Operation::Auto)));
    connect(LineOperation, &QComboBox::activated, this, &LineWindow::OperationChanged);

    LineFile = label("LineFile");
    LineOpen = new QPushButton(QStringLiteral("Open..."), header);
    LineOpen->setObjectName(QStringLiteral("LineOpen"));
    connect(LineOpen, &QPushButton::clicked, this, &LineWindow::FileOpenClick);
    LineRecent = new QToolButton(header);
    LineRecent->setObjectName(QStringLiteral("LineRecent"));
    LineRecent->setText(QStringLiteral("Recent"));
    LineRecent->setPopupMode(QToolButton::InstantPopup);
    recentMenu_ = new QMenu(LineRecent);
    LineRecent->setMenu(recentMenu_);
    connect(recentMenu_, &QMenu::aboutToShow, this, &LineWindow::FillRecentMenu);

    LineSha256 = label("LineSha256");
    LineChecksum = label("LineChecksum");
    LineSerial = label("LineSerial");
    LineRecord = label("LineRecord");
    LineTotals = label("LineTotals");
    LineYield = label("LineYield");
    LineRate = label("LineRate");
    QFont big = LineTotals->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    for (QLabel* l : {LineTotals, LineYield, LineRate})
        l->setFont(big);

    grid->addWidget(LinePart, 0, 0);
    grid->addWidget(LineOperation, 0, 1);
    grid->addWidget(LineFile, 0, 2);
    grid->addWidget(LineOpen, 0, 3);
    grid->addWidget(LineRecent, 0, 4);
    grid->addWidget(LineSha256, 0, 5);
    grid->addWidget(LineChecksum, 0, 6);
    grid->addWidget(LineSerial, 1, 0);
    grid->addWidget(LineRecord, 1, 1, 1, 3);
    grid->addWidget(LineTotals, 1, 4, 1, 1);
    grid->addWidget(LineYield, 1, 5);
    grid->addWidget(LineRate, 1, 6);
    grid->setColumnStretch(2, 1);
    return header;
}

QWidget* LineWindow::BuildControls() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    LinePort = new ListBox(bar);
    LinePort->setObjectName(QStringLiteral("LinePort"));
    LinePort->setEditable(true);
    LinePort->setInsertPolicy(QComboBox::NoInsert);
    LinePort->setMinimumContentsLength(18);
    LinePort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(static_cast<ListBox*>(LinePort), &ListBox::AboutToShowList, this, &LineWindow::FillPortBox);
    row->addWidget(LinePort, 1);
    LineAdd = new QPushButton(QStringLiteral("Add"), bar);
    LineAdd->setObjectName(QStringLiteral("LineAdd"));
    connect(LineAdd, &QPushButton::clicked, this, &LineWindow::AddPortClick);
    row->addWidget(LineAdd);
    LineAddAll = new QPushButton(QStringLiteral("Add all"), bar);
    LineAddAll->setObjectName(QStringLiteral("LineAddAll"));
    row->addWidget(LineAddAll);
    row->addSpacing(12);
    GangMode = new QCheckBox(QStringLiteral("Gang"), bar);
    GangMode->setObjectName(QStringLiteral("GangMode"));
    GangMode->setToolTip(QStringLiteral("Start All waits until every tile has ended"));
    connect(GangMode, &QCheckBox::toggled, this, &LineWindow::SaveLine);
    row->addWidget(GangMode);
    StartAll = new QPushButton(QStringLiteral("Start All (Enter)"), bar);
    StartAll->setObjectName(QStringLiteral("StartAll"));
    row->addWidget(StartAll);
    StopAll = new QPushButton(QStringLiteral("Stop All (Esc)"), bar);
    StopAll->setObjectName(QStringLiteral("StopAll"));
    row->addWidget(StopAll);
    FillPortBox();
    LinePort->setCurrentText(QString());
    return bar;
}

void LineWindow::FillPortBox() {
    const QString typed = LinePort->currentText();
    LinePort->clear();
    for (const PortEntry& entry : PortBoxEntries(ports_.SystemPortDetails())) {
        // The simulated programmer goes in by its port name, which opens it on any thread.
        const QString name = entry.text == kSimulatedProgrammer ? QStringLiteral("sim") : entry.name;
        LinePort->addItem(entry.text, name);
    }
    LinePort->setCurrentText(typed);
}

void LineWindow::AddPortClick() {
    const int index = LinePort->findText(LinePort->currentText());
    const QString name =
        index >= 0 ? LinePort->itemData(index).toString() : LinePort->currentText().trimmed();
    if (!name.isEmpty() && AddPort(name))
        LinePort->setCurrentText(QString());
}

bool LineWindow::AddPort(const QString& port, const QString& label) {
    const std::string name = port.toStdString();
    if (const auto parsed = ParsePortName(name); !parsed) {
        dialogs_.Message(MessageKind::Error, ToQString(parsed.Failure().message));
        return false;
    }
    for (const TileSlot& slot : tiles_) {
        if (PortKey(slot.port.toStdString()) == PortKey(name) && PortKey(name) != PortKey(kSimPortName)) {
            dialogs_.Message(MessageKind::Error, kPortListed.arg(port));
            return false;
        }
    }
    TileSlot slot;
    slot.port = port;
    slot.tile = new LineTile(port, label.isEmpty() ? DefaultSlotLabel(port) : label,
                             static_cast<int>(tiles_.size()) + 1, grid_);
    LineTile* tile = slot.tile;
    connect(tile, &LineTile::RemoveClicked, this, [this, tile] { RemovePort(IndexOf(tile)); });
    connect(tile, &LineTile::SlotLabelEdited, this, &LineWindow::SaveLine);
    connect(tile, &LineTile::IncludedChanged, this, &LineWindow::SaveLine);
    tiles_.push_back(slot);
    LayOutTiles();
    SaveLine();
    return true;
}

void LineWindow::RemovePort(int index) {
    if (index < 0 || index >= TileCount())
        return;
    LineTile* tile = tiles_[static_cast<std::size_t>(index)].tile;
    tiles_.erase(tiles_.begin() + index);
    tile->deleteLater();
    for (int i = 0; i < TileCount(); ++i)
        tiles_[static_cast<std::size_t>(i)].tile->SetNumber(i + 1);
    LayOutTiles();
    SaveLine();
}

int LineWindow::IndexOf(const LineTile* tile) const {
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i].tile == tile)
            return static_cast<int>(i);
    }
    return -1;
}

void LineWindow::LayOutTiles() {
    for (const TileSlot& slot : tiles_)
        gridLayout_->removeWidget(slot.tile);
    const int columns = LineColumns(TileCount());
    for (int i = 0; i < TileCount(); ++i)
        gridLayout_->addWidget(tiles_[static_cast<std::size_t>(i)].tile, i / columns, i % columns);
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, c < columns ? 1 : 0);
    ShowHeader();
}

// --- part, operation, file

bool LineWindow::UseSetup(const LineSetup& setup) {
    bool whole = true;
    const int part = LinePart->findText(setup.part);
    if (!setup.part.isEmpty() && part < 0) {
        dialogs_.Message(MessageKind::Error,
                         QStringLiteral("%1 is not a part the programmer knows").arg(setup.part));
        whole = false;
    } else if (part >= 0) {
        LinePart->setCurrentIndex(part);
        workspace_.SelectDeviceChange(part);
    }
    LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(setup.operation)));
    if (!setup.file.isEmpty() && setup.file != filePath_)
        whole = LoadFile(setup.file) && whole;
    SaveLine();
    ShowHeader();
    return whole;
}

LineSetup LineWindow::Setup() const {
    LineSetup setup;
    setup.part = LinePart->currentIndex() >= 0 ? LinePart->currentText() : QString();
    setup.operation = static_cast<Operation>(LineOperation->currentData().toInt());
    setup.file = filePath_;
    return setup;
}

void LineWindow::PartChanged(int index) {
    // The part's own notices (the adapter, a buffer over its end) are the main window's to show;
    // here the header and the tiles' runs follow the choice.
    workspace_.SelectDeviceChange(index);
    SaveLine();
    ShowHeader();
}

void LineWindow::OperationChanged(int) {
    SaveLine();
    ShowHeader();
}

void LineWindow::FileOpenClick() {
    const QString chosen = dialogs_.OpenFileName(kOpenFilter, recent_.LastFolder());
    if (chosen.isEmpty())
        return;
    recent_.SetLastFolder(QFileInfo(chosen).absolutePath());
    LoadFile(chosen);
}

bool LineWindow::LoadFile(const QString& path) {
    const QString whole = QFileInfo(path).absoluteFilePath();
    const std::string bare = BareFileName(whole.toStdString());
    // Loaded into a copy: a file that cannot be read whole leaves the line's image as it was.
    Workspace loaded = workspace_;
    const LoadReport report = loaded.OpenImageFile(whole.toStdString(), bare);
    if (report.outcome != LoadOutcome::Loaded || report.shortRecords > 0) {
        const QString why = !report.notices.empty()   ? ToQString(report.notices.front().text)
                            : report.shortRecords > 0 ? ToQString(ShortRecordsText(report.shortRecords))
                                                      : ToQString(report.failure.message);
        dialogs_.Message(MessageKind::Error, why);
        if (report.outcome == LoadOutcome::OpenFailed)
            recent_.Remove(whole);
        return false;
    }
    for (const Notice& notice : report.notices)
        statusBar()->showMessage(ToQString(notice.text));
    workspace_ = std::move(loaded);
    filePath_ = whole;
    const auto digest = production::Sha256OfFile(whole.toStdString());
    fileSha256_ = digest ? ToQString(*digest) : QString();
    watch_->Watch(whole);
    recent_.Add(whole);
    SaveLine();
    ShowHeader();
    return true;
}

void LineWindow::FillRecentMenu() {
    recentMenu_->clear();
    for (const QString& path : recent_.Files())
        recentMenu_->addAction(QFileInfo(path).fileName(), this, [this, path] { LoadFile(path); })
            ->setToolTip(path);
}

void LineWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void LineWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    LoadFile(path);
}

// --- header

void LineWindow::ShowHeader() {
    if (filePath_.isEmpty()) {
        LineFile->setText(QStringLiteral("No file"));
        LineFile->setToolTip(QString());
    } else {
        const FileChange change = watch_->Check();
        QString name = QFileInfo(filePath_).fileName();
        if (change != FileChange::Same)
            name = kChangedOnDisk.arg(name);
        LineFile->setText(name);
        LineFile->setToolTip(filePath_);
    }
    LineSha256->setText(fileSha256_.isEmpty() ? QString()
                                              : QStringLiteral("SHA-256 %1").arg(fileSha256_.left(12)));
    const std::string sum = workspace_.Buffer_Sum();
    LineChecksum->setText(sum.empty() ? QString() : QStringLiteral("Checksum %1").arg(ToQString(sum)));
    QString serial = QStringLiteral("No serial numbers");
    QString record = QStringLiteral("No pass record");
    if (production_ != nullptr && production_->serial)
        serial = QStringLiteral("Next serial %1").arg(production_->serial->Peek());
    if (production_ != nullptr && production_->database)
        record = QStringLiteral("Recorded %1 in %2")
                     .arg(production_->database->Count())
                     .arg(QFileInfo(ToQString(production_->database->Path())).fileName());
    LineSerial->setText(serial);
    LineRecord->setText(record);
    int passes = 0;
    int failures = 0;
    for (const TileSlot& slot : tiles_) {
        passes += slot.passes;
        failures += slot.failures;
    }
    LineTotals->setText(QStringLiteral("Pass %1  Fail %2").arg(passes).arg(failures));
    LineYield->setText(QStringLiteral("Yield %1").arg(YieldText(passes, failures)));
    const double hours = running_.isValid() ? static_cast<double>(running_.elapsed()) / 3600000.0 : 0.0;
    LineRate->setText(
        hours > 0 && passes + failures > 0
            ? QStringLiteral("%1 chips/h").arg(std::lround(static_cast<double>(passes + failures) / hours))
            : QStringLiteral("- chips/h"));
}

// --- the remembered line

LineMemory LineWindow::Memory() const {
    LineMemory line;
    line.setup = Setup();
    line.gang = GangMode->isChecked();
    for (const TileSlot& slot : tiles_) {
        line.ports << slot.port;
        const QString label = slot.tile->SlotLabel();
        line.labels << (label == DefaultSlotLabel(slot.port) ? QString() : label);
        line.skipped << !slot.tile->Included();
    }
    return line;
}

void LineWindow::Restore(const LineMemory& line) {
    restoring_ = true;
    while (TileCount() > 0)
        RemovePort(TileCount() - 1);
    GangMode->setChecked(line.gang);
    // A remembered file that is gone or broken says so, and the line comes up without it.
    UseSetup(line.setup);
    for (int i = 0; i < line.ports.size(); ++i) {
        if (AddPort(line.ports[i], line.labels.value(i)))
            tiles_.back().tile->SetIncluded(!line.skipped.value(i, false));
    }
    restoring_ = false;
    ShowHeader();
}

void LineWindow::SaveLine() {
    if (!restoring_)
        RememberLine(Memory());
}

void LineWindow::closeEvent(QCloseEvent* event) {
    SaveLine();
    event->accept();
}

}  // namespace kvqor::app
