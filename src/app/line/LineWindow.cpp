// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/LineWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/Dialogs.h"
#include "app/FileWatch.h"
#include "app/JobActions.h"
#include "app/OperatorMode.h"
#include "app/Ports.h"
#include "app/ProductionMenu.h"
#include "app/QORForm.h"
#include "app/line/SlotLabel.h"
#include "device/Catalogue.h"
#include "link/PortName.h"
#include "production/ProductionLine.h"
#include "production/Sha256.h"
#include "station/SessionRunner.h"
#include "wire/OpenPort.h"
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
    // The keys of a station: Enter starts all, Esc stops all, 1 to 9 start one tile. A key typed
    // into a text field goes to the field.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* startAll = new QShortcut(QKeySequence(key), this);
        connect(startAll, &QShortcut::activated, this, &LineWindow::EnterPressed);
    }
    auto* stopAll = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stopAll, &QShortcut::activated, this, &LineWindow::StopAllClick);
    for (int n = 1; n <= 9; ++n) {
        auto* key = new QShortcut(QKeySequence(Qt::Key_0 + n), this);
        connect(key, &QShortcut::activated, this, [this, n] { StartTile(n - 1); });
    }
    // The header's rate and the pass record's count move between chips too.
    auto* refresh = new QTimer(this);
    refresh->setInterval(5000);
    connect(refresh, &QTimer::timeout, this, &LineWindow::ShowHeader);
    refresh->start();
    Restore(RememberedLine());
    // Opened from a main window: the line runs its jobs.
    if (auto* jobs = parent != nullptr ? parent->findChild<JobActions*>(QString(), Qt::FindDirectChildrenOnly)
                                       : nullptr)
        FollowJobs(*jobs);
}

LineWindow::~LineWindow() {
    // Each tile's session ends its pass as a confirmed stop would, its closing CAN sent, before
    // the production data its tracker reports to can go. All are told first, so that no tile
    // waits for another to end.
    EndEverything();
    for (TileSlot& slot : tiles_)
        delete slot.run;
    probes_.clear();
}

void LineWindow::EndEverything() {
    for (TileSlot& slot : tiles_)
        slot.run->End();
    for (const auto& probe : probes_)
        probe->EndAll();
}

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

QWidget* LineWindow::BuildControls() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    LinePort = new ListBox(bar);
    LinePort->setObjectName(QStringLiteral("LinePort"));
    LinePort->setEditable(true);
    LinePort->setInsertPolicy(QComboBox::NoInsert);
    LinePort->setMinimumContentsLength(12);
    LinePort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(static_cast<ListBox*>(LinePort), &ListBox::AboutToShowList, this, &LineWindow::FillPortBox);
    row->addWidget(LinePort, 1);
    LineAdd = new QPushButton(QStringLiteral("Add"), bar);
    LineAdd->setObjectName(QStringLiteral("LineAdd"));
    connect(LineAdd, &QPushButton::clicked, this, &LineWindow::AddPortClick);
    row->addWidget(LineAdd);
    LineAddAll = new QPushButton(QStringLiteral("Add all"), bar);
    LineAddAll->setObjectName(QStringLiteral("LineAddAll"));
    connect(LineAddAll, &QPushButton::clicked, this, &LineWindow::AddAllClick);
    row->addWidget(LineAddAll);
    row->addSpacing(12);
    GangMode = new QCheckBox(QStringLiteral("Gang"), bar);
    GangMode->setObjectName(QStringLiteral("GangMode"));
    GangMode->setToolTip(QStringLiteral("Start All waits until every tile has ended"));
    connect(GangMode, &QCheckBox::toggled, this, &LineWindow::SaveLine);
    row->addWidget(GangMode);
    StartAll = new QPushButton(QStringLiteral("Start All (Enter)"), bar);
    StartAll->setObjectName(QStringLiteral("StartAll"));
    connect(StartAll, &QPushButton::clicked, this, &LineWindow::StartAllClick);
    row->addWidget(StartAll);
    StopAll = new QPushButton(QStringLiteral("Stop All (Esc)"), bar);
    StopAll->setObjectName(QStringLiteral("StopAll"));
    connect(StopAll, &QPushButton::clicked, this, &LineWindow::StopAllClick);
    row->addWidget(StopAll);
    FillPortBox();
    LinePort->setCurrentText(QString());
    return bar;
}

int LineWindow::MinimumTileWidth() const {
    return fontMetrics().averageCharWidth() * 24;
}

void LineWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The scroll area takes its new width once the layouts have run.
    QTimer::singleShot(0, this, [this] {
        const int fit = std::max(1, scroll_->viewport()->width() / MinimumTileWidth());
        if (std::min(LineColumns(TileCount()), fit) != columns_)
            LayOutTiles();
    });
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
    // As many columns as fit the window's width; more rows scroll.
    const int fit = std::max(1, scroll_->viewport()->width() / MinimumTileWidth());
    const int columns = std::min(LineColumns(TileCount()), fit);
    columns_ = columns;
    for (int i = 0; i < TileCount(); ++i)
        gridLayout_->addWidget(tiles_[static_cast<std::size_t>(i)].tile, i / columns, i % columns);
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, c < columns ? 1 : 0);
    ShowHeader();
}

// --- keys

void LineWindow::EnterPressed() {
    // Enter in the port box adds the port, in a slot's name ends the editing, on a button presses
    // it as in every window; elsewhere it starts the line.
    QWidget* focus = QApplication::focusWidget();
    if (auto* button = qobject_cast<QPushButton*>(focus); button != nullptr && button->isEnabled()) {
        button->click();
    } else if (focus == LinePort->lineEdit()) {
        AddPortClick();
    } else if (qobject_cast<QLineEdit*>(focus) != nullptr) {
        focus->clearFocus();
    } else {
        StartAllClick();
    }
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
    // The remembered line is the operator's own: a job's set-up is the job's.
    if (!restoring_ && !job_)
        RememberLine(Memory());
}

void LineWindow::closeEvent(QCloseEvent* event) {
    SaveLine();
    // No chip goes on being programmed, nor a programmer identified, behind a closed window.
    EndEverything();
    event->accept();
}

}  // namespace kvqor::app
