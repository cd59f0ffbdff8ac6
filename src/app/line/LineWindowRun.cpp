// SPDX-License-Identifier: GPL-3.0-or-later
// Running the line: a tile or all of them started, stopped, acknowledged; the Stop question
// asked once for every tile stopping; the controls that follow.
#include "app/line/LineWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "app/Dialogs.h"
#include "app/FileWatch.h"
#include "app/OperatorMode.h"
#include "app/ProductionMenu.h"
#include "app/QORForm.h"
#include "production/ProductionLine.h"
#include "station/SessionRunner.h"

namespace kvqor::app {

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
    // Add all's identifications end too: a programmer that answers after Stop All is not added.
    for (const auto& probe : probes_)
        probe->EndAll();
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

}  // namespace kvqor::app
