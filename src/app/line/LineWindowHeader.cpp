// SPDX-License-Identifier: GPL-3.0-or-later
// The line window's header: what every tile programs and how the line does.
#include "app/line/LineWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/FileWatch.h"
#include "app/QORForm.h"
#include "device/Catalogue.h"
#include "production/ProductionLine.h"

namespace kvqor::app {

// Creates the part, operation, Open and Recent controls as children of the header; BuildHeader
// calls it before laying out the first row, which places these widgets.
void LineWindow::BuildSetupChoices(QWidget* header) {
    LinePart = new QComboBox(header);
    LinePart->setObjectName(QStringLiteral("LinePart"));
    // Items follow DeviceTable's order, so the combo index is what PartChanged and UseSetup pass
    // straight to workspace_.SelectDeviceChange.
    for (const StructureDevice& d : DeviceTable)
        LinePart->addItem(ToQString(d.DeviceName));
    // With index -1 no part is chosen and the "Part" placeholder shows; Setup() then reports an
    // empty part until the operator, a setup or a job picks one.
    LinePart->setCurrentIndex(-1);
    LinePart->setPlaceholderText(QStringLiteral("Part"));
    connect(LinePart, &QComboBox::activated, this, &LineWindow::PartChanged);

    LineOperation = new QComboBox(header);
    LineOperation->setObjectName(QStringLiteral("LineOperation"));
    // Each item carries its Operation as an int, which Setup() reads back with
    // currentData().toInt() and UseSetup and UseJob look up with findData.
    for (const OperationInfo& info : kOperations)
        LineOperation->addItem(ToQString(info.title).trimmed(), static_cast<int>(info.op));
    LineOperation->setCurrentIndex(LineOperation->findData(static_cast<int>(Operation::Auto)));
    // activated is emitted only on a user's choice, so the setCurrentIndex calls in UseSetup and
    // UseJob do not re-enter OperationChanged (and the part box likewise not PartChanged).
    connect(LineOperation, &QComboBox::activated, this, &LineWindow::OperationChanged);

    LineOpen = new QPushButton(QStringLiteral("Open..."), header);
    LineOpen->setObjectName(QStringLiteral("LineOpen"));
    connect(LineOpen, &QPushButton::clicked, this, &LineWindow::FileOpenClick);
    LineRecent = new QToolButton(header);
    LineRecent->setObjectName(QStringLiteral("LineRecent"));
    LineRecent->setText(QStringLiteral("Recent"));
    LineRecent->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty and is filled on each aboutToShow, so it lists the recent files as
    // they are when it opens.
    recentMenu_ = new QMenu(LineRecent);
    LineRecent->setMenu(recentMenu_);
    connect(recentMenu_, &QMenu::aboutToShow, this, &LineWindow::FillRecentMenu);
}

// Builds the header's widgets and rows only; every label stays empty until ShowHeader fills it.
QWidget* LineWindow::BuildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("LineHeader"));
    header->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(6, 4, 6, 4);
    rows->setSpacing(2);
    // Every header label is made by this helper: named for lookup and styling, and selectable so
    // the operator can copy a hash, path or count.
    auto label = [header](const char* name) {
        auto* l = new QLabel(header);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };

    LineJobPanel = label("LineJobPanel");
    LineJobPanel->setTextFormat(Qt::PlainText);
    // Hidden until UseJob gets a job; it shows the job's summary.
    LineJobPanel->setVisible(false);

    // Must run before the rows below, which place LinePart, LineOperation, LineOpen and
    // LineRecent.
    BuildSetupChoices(header);
    LineFile = label("LineFile");

    LineSha256 = label("LineSha256");
    LineChecksum = label("LineChecksum");
    LineSerial = label("LineSerial");
    LineRecord = label("LineRecord");
    LineTotals = label("LineTotals");
    LineYield = label("LineYield");
    LineRate = label("LineRate");
    // The three totals are drawn bold at 1.3 times the labels' size, for example 10 pt becomes 13
    // pt.
    QFont big = LineTotals->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    for (QLabel* l : {LineTotals, LineYield, LineRate})
        l->setFont(big);

    // Short rows, so that the header fits a narrow screen (a scale factor of 2) as well.
    auto row = [rows](std::initializer_list<QWidget*> widgets, int stretchAt) {
        // Puts the widgets side by side; the one at position stretchAt takes the spare width, and
        // with -1 none does and a trailing stretch packs them to the left.
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        int i = 0;
        for (QWidget* w : widgets)
            line->addWidget(w, i++ == stretchAt ? 1 : 0);
        if (stretchAt < 0)
            line->addStretch(1);
        rows->addLayout(line);
        return line;
    };
    // A long file name or record path is cut in the header and whole in its tooltip.
    for (QLabel* l : {LineJobPanel, LineFile, LineRecord}) {
        // With an Ignored horizontal policy and a minimum width of 1 the layout may shrink these
        // labels below their text, instead of the text widening the window.
        l->setMinimumWidth(1);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The job beside the choices it locks: the header keeps its height, and 24 tiles still fit.
    row({LinePart, LineOperation, LineOpen, LineRecent}, -1)->addWidget(LineJobPanel, 4);
    // Position 0: the file name takes the spare width, the hash and checksum keep their size.
    row({LineFile, LineSha256, LineChecksum}, 0);
    // The record path, at position 1, takes the spare width beside the serial.
    row({LineSerial, LineRecord}, 1);
    row({LineTotals, LineYield, LineRate}, -1);
    return header;
}

// Recomputes every header label from the window's current state; it is called again after each
// setup, load, job or tile change.
void LineWindow::ShowHeader() {
    if (filePath_.isEmpty()) {
        // A job's image is the job's own: no file on disk to watch.
        LineFile->setText(imageName_.isEmpty() ? QStringLiteral("No file") : imageName_);
        LineFile->setToolTip(
            imageName_.isEmpty() ? QString() : QStringLiteral("%1, as the job holds it").arg(imageName_));
    } else {
        // Any result other than Same (changed or gone) marks the name with kChangedOnDisk.
        const FileChange change = watch_->Check();
        QString name = QFileInfo(filePath_).fileName();
        if (change != FileChange::Same)
            name = kChangedOnDisk.arg(name);
        LineFile->setText(name);
        LineFile->setToolTip(filePath_);
    }
    // Only the first 12 hex digits are shown; the label is blank when no hash is known.
    LineSha256->setText(fileSha256_.isEmpty() ? QString()
                                              : QStringLiteral("SHA-256 %1").arg(fileSha256_.left(12)));
    const std::string sum = workspace_.Buffer_Sum();
    LineChecksum->setText(sum.empty() ? QString() : QStringLiteral("Checksum %1").arg(ToQString(sum)));
    QString serial = QStringLiteral("No serial numbers");
    QString record = QStringLiteral("No pass record");
    // Needs both a production setup and a serial source.
    if (production_ != nullptr && production_->serial)
        serial = QStringLiteral("Next serial %1").arg(production_->serial->Peek());
    if (production_ != nullptr && production_->database) {
        // A failed count shows the database's failure message in place of a number.
        const Result<std::int64_t> count = production_->database->Count();
        const QString file = QFileInfo(ToQString(production_->database->Path())).fileName();
        record = count
                     ? QStringLiteral("Recorded %1 in %2").arg(*count).arg(file)
                     : QStringLiteral("Not counted in %1 (%2)").arg(file, ToQString(count.Failure().message));
    }
    LineSerial->setText(serial);
    LineRecord->setText(record);
    // Totals are summed over the runs of all tiles present now, so a removed tile's chips leave
    // the totals.
    int passes = 0;
    int failures = 0;
    for (const TileSlot& slot : tiles_) {
        passes += slot.run->Passes();
        failures += slot.run->Failures();
    }
    LineTotals->setText(QStringLiteral("Pass %1  Fail %2").arg(passes).arg(failures));
    LineYield->setText(QStringLiteral("Yield %1").arg(YieldText(passes, failures)));
    // running_ starts at the first tile start; its milliseconds over 3,600,000 give hours, for
    // example 90 chips in 1,800,000 ms is 0.5 h, rounded to 180 chips/h.
    const double hours = running_.isValid() ? static_cast<double>(running_.elapsed()) / 3600000.0 : 0.0;
    // A dash when no time has run or no chip ended, which also keeps the division away from zero.
    LineRate->setText(
        hours > 0 && passes + failures > 0
            ? QStringLiteral("%1 chips/h").arg(std::lround(static_cast<double>(passes + failures) / hours))
            : QStringLiteral("- chips/h"));
}

}  // namespace kvqor::app
