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
    // the production data its tracker reports to can go.
    for (TileSlot& slot : tiles_)
        delete slot.run;
    probes_.clear();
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

QWidget* LineWindow::BuildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("LineHeader"));
    header->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(6, 4, 6, 4);
    rows->setSpacing(2);
    auto label = [header](const char* name) {
        auto* l = new QLabel(header);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };

    LineJobPanel = label("LineJobPanel");
    LineJobPanel->setTextFormat(Qt::PlainText);
    LineJobPanel->setVisible(false);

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

    // Short rows, so that the header fits a narrow screen (a scale factor of 2) as well.
    auto row = [rows](std::initializer_list<QWidget*> widgets, int stretchAt) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        int i = 0;
        for (QWidget* w : widgets)
            line->addWidget(w, i++ == stretchAt ? 1 : 0);
        if (stretchAt < 0)
            line->addStretch(1);
        rows->addLayout(line);
    };
    // A long file name or record path is cut in the header and whole in its tooltip.
    for (QLabel* l : {LineJobPanel, LineFile, LineRecord}) {
        l->setMinimumWidth(1);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    row({LineJobPanel}, 0);
    row({LinePart, LineOperation, LineOpen, LineRecent}, -1);
    row({LineFile, LineSha256, LineChecksum}, 0);
    row({LineSerial, LineRecord}, 1);
    row({LineTotals, LineYield, LineRate}, -1);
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
    slot.run = new TileRun(*tile, port, this);
    connect(slot.run, &TileRun::StopAsked, this, &LineWindow::StopAsked);
    connect(slot.run, &TileRun::Ended, this, &LineWindow::TileEnded);
    connect(tile, &LineTile::StartClicked, this, [this, tile] { StartTile(IndexOf(tile)); });
    connect(tile, &LineTile::StopClicked, this, [this, tile] { StopTile(IndexOf(tile)); });
    connect(tile, &LineTile::AcknowledgeClicked, this, [this, tile] { AcknowledgeTile(IndexOf(tile)); });
    connect(tile, &LineTile::RemoveClicked, this, [this, tile] { RemovePort(IndexOf(tile)); });
    connect(tile, &LineTile::SlotLabelEdited, this, &LineWindow::SaveLine);
    connect(tile, &LineTile::IncludedChanged, this, &LineWindow::SaveLine);
    tile->SetRemovable(!Locks(JobLock::LinePorts));
    tiles_.push_back(slot);
    LayOutTiles();
    SaveLine();
    return true;
}

void LineWindow::RemovePort(int index) {
    if (index < 0 || index >= TileCount() || tiles_[static_cast<std::size_t>(index)].run->Running())
        return;
    const TileSlot slot = tiles_[static_cast<std::size_t>(index)];
    tiles_.erase(tiles_.begin() + index);
    delete slot.run;
    slot.tile->deleteLater();
    for (int i = 0; i < TileCount(); ++i)
        tiles_[static_cast<std::size_t>(i)].tile->SetNumber(i + 1);
    LayOutTiles();
    SaveLine();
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
    imageName_ = QFileInfo(whole).fileName();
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
    if (Locks(JobLock::FileActions)) {
        statusBar()->showMessage(kNoDropInJob);
        return;
    }
    LoadFile(path);
}

// --- header

void LineWindow::ShowHeader() {
    if (filePath_.isEmpty()) {
        // A job's image is the job's own: no file on disk to watch.
        LineFile->setText(imageName_.isEmpty() ? QStringLiteral("No file") : imageName_);
        LineFile->setToolTip(
            imageName_.isEmpty() ? QString() : QStringLiteral("%1, as the job holds it").arg(imageName_));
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
    if (production_ != nullptr && production_->database) {
        const Result<std::int64_t> count = production_->database->Count();
        const QString file = QFileInfo(ToQString(production_->database->Path())).fileName();
        record = count
                     ? QStringLiteral("Recorded %1 in %2").arg(*count).arg(file)
                     : QStringLiteral("Not counted in %1 (%2)").arg(file, ToQString(count.Failure().message));
    }
    LineSerial->setText(serial);
    LineRecord->setText(record);
    int passes = 0;
    int failures = 0;
    for (const TileSlot& slot : tiles_) {
        passes += slot.run->Passes();
        failures += slot.run->Failures();
    }
    LineTotals->setText(QStringLiteral("Pass %1  Fail %2").arg(passes).arg(failures));
    LineYield->setText(QStringLiteral("Yield %1").arg(YieldText(passes, failures)));
    const double hours = running_.isValid() ? static_cast<double>(running_.elapsed()) / 3600000.0 : 0.0;
    LineRate->setText(
        hours > 0 && passes + failures > 0
            ? QStringLiteral("%1 chips/h").arg(std::lround(static_cast<double>(passes + failures) / hours))
            : QStringLiteral("- chips/h"));
}

// --- running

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

bool LineWindow::AnyRunning() const {
    for (const TileSlot& slot : tiles_) {
        if (slot.run->Running())
            return true;
    }
    return false;
}

bool LineWindow::ReadyToStart() {
    QString why;
    if (job_ && !job_->operation)
        why = kJobNotForLine;
    else if (!workspace_.DeviceSelected())
        why = kNoPartChosen;
    else if (InfoOf(Setup().operation).UsesImage() && imageName_.isEmpty())
        why = kNoFileLoaded;
    else if (!productionError_.isEmpty())
        why = productionError_;
    if (why.isEmpty())
        return SerialAllowedOverImage();
    statusBar()->showMessage(why);
    return false;
}

bool LineWindow::SerialAllowedOverImage() {
    // As in the main window: a number written over bytes the image uses would break the code of
    // every chip, so the operator says so once for the image and the field.
    // A job's maker decided it when the job was opened (it was checked against its image then).
    if (production_ == nullptr || !production_->serial || !InfoOf(Setup().operation).UsesImage() || job_)
        return true;
    const production::SerialField& field = production_->serial->Field();
    const auto blank = production::FieldOverBlank(field, workspace_.Buffer.HexBuffer);
    if (blank)
        return true;
    const QString asked = QStringLiteral("%1 %2 %3 %4")
                              .arg(fileSha256_, workspace_.Buffer_Sum().c_str())
                              .arg(field.address)
                              .arg(field.bytes);
    if (asked == overCodeConfirmed_)
        return true;
    if (!dialogs_.Confirm(ToQString(blank.Failure().message) + kSerialOverCodeQuestion))
        return false;
    overCodeConfirmed_ = asked;
    return true;
}

bool LineWindow::CheckLoadedFile() {
    if (filePath_.isEmpty() || !InfoOf(Setup().operation).UsesImage())
        return true;
    const FileChange change = watch_->Check();
    if (change == FileChange::Same)
        return true;
    const QString name = QFileInfo(filePath_).fileName();
    if (change == FileChange::Vanished) {
        // Said once; the chips from now on get the buffer as it was loaded.
        dialogs_.Message(MessageKind::Plain, kGoneFromDisk.arg(name));
        watch_->Acknowledge();
        ShowHeader();
        return true;
    }
    if (!dialogs_.Confirm(kLoadAgainQuestion.arg(name))) {
        watch_->Acknowledge();
        ShowHeader();
        return true;
    }
    if (!LoadFile(filePath_)) {
        statusBar()->showMessage(kNotLoadedAgain.arg(name));
        return false;
    }
    return true;
}

bool LineWindow::StartTile(int index) {
    if (index < 0 || index >= TileCount())
        return false;
    TileSlot& slot = tiles_[static_cast<std::size_t>(index)];
    if (slot.run->Running() || !ReadyToStart() || !CheckLoadedFile())
        return false;
    if (!running_.isValid())
        running_.start();
    const bool started =
        slot.run->Start(ChipJob{workspace_, Setup().operation, filePath_.isEmpty() ? imageName_ : filePath_,
                                fileSha256_, production_, slot.tile->SlotLabel()});
    ApplyControls();
    return started;
}

int LineWindow::StartAllClick() {
    if (GangMode->isChecked() && AnyRunning()) {
        statusBar()->showMessage(kGangWaits);
        return 0;
    }
    if (!ReadyToStart() || !CheckLoadedFile())
        return 0;
    int started = 0;
    for (int i = 0; i < TileCount(); ++i) {
        const TileSlot& slot = tiles_[static_cast<std::size_t>(i)];
        // A failed tile waits for the operator to look at it: acknowledged, or started on its own.
        if (slot.tile->Included() && !slot.run->Running() && slot.tile->State() != TileState::Fail &&
            StartTile(i))
            ++started;
    }
    return started;
}

void LineWindow::StopTile(int index) {
    if (index < 0 || index >= TileCount())
        return;
    stopAnswer_.reset();  // a new Stop: the question is asked again
    tiles_[static_cast<std::size_t>(index)].run->Stop();
}

void LineWindow::StopAllClick() {
    stopAnswer_.reset();
    for (TileSlot& slot : tiles_)
        slot.run->Stop();
}

void LineWindow::StopAsked() {
    // Every session stopping now asks; the operator answers once for all of them.
    if (stopAnswer_) {
        for (TileSlot& slot : tiles_)
            slot.run->AnswerStop(*stopAnswer_);
        return;
    }
    if (questionOpen_)
        return;  // answered with the others when the open question is
    questionOpen_ = true;
    const bool yes = dialogs_.Confirm(ToQString(kStopQuestion));
    questionOpen_ = false;
    stopAnswer_ = yes;
    for (TileSlot& slot : tiles_)
        slot.run->AnswerStop(yes);
}

void LineWindow::AcknowledgeTile(int index) {
    if (index < 0 || index >= TileCount())
        return;
    LineTile* tile = tiles_[static_cast<std::size_t>(index)].tile;
    if (tile->State() == TileState::Fail)
        tile->SetState(TileState::Idle);
}

void LineWindow::TileEnded() {
    for (const TileSlot& slot : tiles_) {
        const QString error = slot.run->ProductionError();
        if (!error.isEmpty() && productionError_.isEmpty()) {
            // Production without its numbers or its record starts no further chip.
            productionError_ = error + QStringLiteral("; the line stops here");
            dialogs_.Message(MessageKind::Error, productionError_);
        }
    }
    if (!AnyRunning())
        stopAnswer_.reset();
    ApplyControls();
    ShowHeader();
}

void LineWindow::ApplyControls() {
    const bool running = AnyRunning();
    StartAll->setEnabled(!(GangMode->isChecked() && running));
    // The image, part and operation of a chip under way stay as they were when it started.
    LinePart->setEnabled(!running && !Locks(JobLock::Part));
    LineOperation->setEnabled(!running && !Locks(JobLock::DeviceCommand));
    LineOpen->setEnabled(!running && !Locks(JobLock::FileActions));
    LineRecent->setEnabled(!running && !Locks(JobLock::FileActions));
    const bool portsFree = !Locks(JobLock::LinePorts);
    LinePort->setEnabled(portsFree);
    LineAdd->setEnabled(portsFree);
    LineAddAll->setEnabled(portsFree && probesLeft_ == 0);
    for (const TileSlot& slot : tiles_)
        slot.tile->SetRemovable(portsFree);
}

// --- the main window's jobs

bool LineWindow::Locks(JobLock what) const {
    return mode_ != nullptr && mode_->Locks(what);
}

void LineWindow::FollowJobs(JobActions& jobs) {
    mode_ = &jobs.Mode();
    connect(&jobs, &JobActions::JobChanged, this, [this, &jobs] { UseJob(jobs.JobForLine()); });
    UseJob(jobs.JobForLine());
}

void LineWindow::UseJob(const std::optional<LineJob>& job) {
    job_ = job;
    if (job) {
        // The image is the job's own: the file it came from is not read again, nor watched.
        workspace_ = job->workspace;
        filePath_.clear();
        watch_->Clear();
        imageName_ = job->imageName;
        fileSha256_ = job->imageSha256;
        LinePart->setCurrentIndex(LinePart->findText(ToQString(workspace_.CurName())));
        if (job->operation)
            LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(*job->operation)));
        productionError_.clear();  // the job brought production settings of its own
        if (!job->ports.isEmpty()) {
            // The job's ports replace the line's; a port the line had keeps its slot's name.
            const LineMemory before = Memory();
            while (TileCount() > 0)
                RemovePort(TileCount() - 1);
            for (const QString& port : job->ports)
                AddPort(port, before.labels.value(before.ports.indexOf(port)));
        }
        const QString summary = JobSummary(job->name, job->imageSha256, job->note);
        LineJobPanel->setText(summary);
        LineJobPanel->setToolTip(summary);
    }
    LineJobPanel->setVisible(job.has_value());
    ApplyControls();
    ShowHeader();
}

// --- Add all

namespace {

// A system port as the line names it: its stable by-id name, which survives replugging.
QString LinePortName(const SystemPort& port) {
    return port.byId.isEmpty() ? QStringLiteral("/dev/") + port.name : port.byId;
}

}  // namespace

void LineWindow::AddAllClick() {
    if (probesLeft_ > 0)
        return;
    probeFound_.clear();
    probes_.clear();
    QStringList names;
    for (const SystemPort& port : ports_.SystemPortDetails()) {
        const QString name = LinePortName(port);
        bool listed = false;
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
    probesLeft_ = static_cast<int>(names.size());
    for (const QString& name : names) {
        // Every port is asked at once, each on a thread of its own: a port without a programmer
        // costs its time-out once, not once per port.
        auto runner = std::make_unique<station::SessionRunner>(
            [](const std::string& entry) { return kvqor::OpenPort(entry); });
        connect(runner.get(), &station::SessionRunner::MessageShown, runner.get(),
                [r = runner.get()] { r->MessageClosed(); });
        connect(runner.get(), &station::SessionRunner::Identified, this, [this, name](bool found) {
            if (found)
                probeFound_ << name;
        });
        connect(runner.get(), &station::SessionRunner::Busy, this, [this](bool busy) {
            if (busy || --probesLeft_ > 0)
                return;
            // In the order the system lists them, whatever order they answered in.
            QStringList found;
            for (const SystemPort& port : ports_.SystemPortDetails()) {
                if (const QString listed = LinePortName(port); probeFound_.contains(listed))
                    found << listed;
            }
            for (const QString& port : found)
                AddPort(port);
            statusBar()->showMessage(found.isEmpty() ? kNoProgrammerAnswered : kPortsAdded.arg(found.size()));
            LineAddAll->setEnabled(!Locks(JobLock::LinePorts));
            QTimer::singleShot(0, this, [this] { probes_.clear(); });
        });
        runner->OpenPort(name);
        probes_.push_back(std::move(runner));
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
    event->accept();
}

}  // namespace kvqor::app
