// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/LineTile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Gauge.h"

namespace kvqor::app {

// Builds and updates one programmer's tile. Free functions turn a TileState into words and a
// colour and turn the counts into a yield. The constructor builds the rows through BuildNameRow
// and BuildStateRow, then paints Idle, the counts and an empty serial. One Start button emits
// StartClicked or StopClicked depending on running_, which SetRunning sets. SetProgress drops bar
// moves that are too small or come too soon, and SetRunning and SetRemovable share one rule for
// enabling Remove.
QString TileStateText(TileState state, const QString& step) {
    switch (state) {
        case TileState::Idle:
            return QStringLiteral("Idle");
        case TileState::Running:
            // A running tile shows its step's name when it has one, so "Program" instead of
            // "Running".
            return step.isEmpty() ? QStringLiteral("Running") : step;
        case TileState::Pass:
            return QStringLiteral("Pass");
        case TileState::Fail:
            return QStringLiteral("Fail");
        case TileState::Stopped:
            return QStringLiteral("Stopped");
        case TileState::NoProgrammer:
            return QStringLiteral("No programmer");
        case TileState::LineLost:
            return QStringLiteral("Line lost");
    }
    // Reached only for a value outside the named states; it gives an empty text.
    return {};
}

QColor TileStateColour(TileState state) {
    switch (state) {
        case TileState::Idle:
            return QColor(0xD8, 0xD8, 0xD8);
        case TileState::Running:
            return QColor(0x9C, 0xC8, 0xF0);
        case TileState::Pass:
            return QColor(0x4C, 0xC0, 0x4C);
        case TileState::Fail:
            return QColor(0xE0, 0x30, 0x30);
        case TileState::Stopped:
            return QColor(0xF0, 0xB0, 0x30);
        // These two share the dark grey, and SetState pairs it, like Fail's red, with white text.
        case TileState::NoProgrammer:
        case TileState::LineLost:
            return QColor(0x80, 0x80, 0x80);
    }
    return {};
}

QString YieldText(int passes, int failures) {
    const int total = passes + failures;
    // No chips yet: no division by zero, just a dash.
    if (total == 0)
        return QStringLiteral("-");
    // Example: 3 passes and 1 failure give "75%". From 1000 chips on one decimal shows, so 999 of
    // 1000 reads "99.9%" instead of rounding to "100%".
    return QStringLiteral("%1%").arg(100.0 * passes / total, 0, 'f', total >= 1000 ? 1 : 0);
}

LineTile::LineTile(const QString& port, const QString& slotLabel, int number, QWidget* parent)
    : QFrame(parent), port_(port) {
    setObjectName(QStringLiteral("LineTile"));
    setFrameShape(QFrame::StyledPanel);
    setToolTip(port);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    layout->addLayout(BuildNameRow(slotLabel));

    ProgrammerCode = new QLabel(this);
    ProgrammerCode->setObjectName(QStringLiteral("ProgrammerCode"));
    layout->addWidget(ProgrammerCode);

    layout->addLayout(BuildStateRow());

    StepProgress = new QProgressBar(this);
    StepProgress->setObjectName(QStringLiteral("StepProgress"));
    StepProgress->setMaximumHeight(StepProgress->fontMetrics().height());
    StepProgress->setTextVisible(false);
    // The range is 0 to 1 until ShowProgress sets the step's own maximum.
    StepProgress->setRange(0, 1);
    StepProgress->setValue(0);
    layout->addWidget(StepProgress);

    auto* figures = new QHBoxLayout;
    LastSerial = new QLabel(this);
    LastSerial->setObjectName(QStringLiteral("LastSerial"));
    figures->addWidget(LastSerial, 1);
    Counts = new QLabel(this);
    Counts->setObjectName(QStringLiteral("Counts"));
    figures->addWidget(Counts);
    layout->addLayout(figures);

    LastFailure = new QLabel(this);
    LastFailure->setObjectName(QStringLiteral("LastFailure"));
    LastFailure->setStyleSheet(QStringLiteral("color: #b00000"));
    // A long report is cut in the tile and whole in its tooltip.
    LastFailure->setMinimumWidth(1);
    LastFailure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(LastFailure);

    TileLog = new QListWidget(this);
    TileLog->setObjectName(QStringLiteral("TileLog"));
    TileLog->setMinimumHeight(TileLog->fontMetrics().height() * 2);
    // A narrow tile cuts its lines (each whole in its tooltip) rather than scrolling sideways.
    TileLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One line each: a line added does not measure every line of the log again.
    TileLog->setUniformItemSizes(true);
    TileLog->setTextElideMode(Qt::ElideRight);
    TileLog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(TileLog, 1);

    Start = new QPushButton(this);
    Start->setObjectName(QStringLiteral("Start"));
    // The window decides what a click does; the tile only tells which of the two it was, by
    // running_.
    connect(Start, &QPushButton::clicked, this, [this] {
        if (running_)
            emit StopClicked();
        else
            emit StartClicked();
    });
    layout->addWidget(Start);

    // SetNumber also writes Start's text through SetRunning, so it must run after Start exists.
    SetNumber(number);
    state_ = TileState::LineLost;  // so that the first state is painted
    SetState(TileState::Idle);
    SetCounts(0, 0);
    SetSerial(std::nullopt);
}

QHBoxLayout* LineTile::BuildNameRow(const QString& slotLabel) {
    auto* top = new QHBoxLayout;
    SlotName = new QLineEdit(slotLabel, this);
    SlotName->setObjectName(QStringLiteral("SlotName"));
    SlotName->setFrame(false);
    QFont bold = SlotName->font();
    bold.setBold(true);
    SlotName->setFont(bold);
    SlotName->setToolTip(QStringLiteral("The slot's name; %1").arg(port_));
    // The label sent is SlotLabel(), so a name cleared by the operator is reported as the port.
    connect(SlotName, &QLineEdit::editingFinished, this, [this] { emit SlotLabelEdited(SlotLabel()); });
    top->addWidget(SlotName, 1);
    Include = new QCheckBox(this);
    Include->setObjectName(QStringLiteral("Include"));
    Include->setChecked(true);
    Include->setToolTip(QStringLiteral("Include this programmer in Start All"));
    connect(Include, &QCheckBox::toggled, this, &LineTile::IncludedChanged);
    top->addWidget(Include);
    Remove = new QToolButton(this);
    Remove->setObjectName(QStringLiteral("Remove"));
    Remove->setText(QStringLiteral("\u00D7"));
    Remove->setAutoRaise(true);
    Remove->setToolTip(QStringLiteral("Remove this port from the line"));
    connect(Remove, &QToolButton::clicked, this, &LineTile::RemoveClicked);
    top->addWidget(Remove);
    return top;
}

QHBoxLayout* LineTile::BuildStateRow() {
    auto* stateRow = new QHBoxLayout;
    TileState_ = new QLabel(this);
    TileState_->setObjectName(QStringLiteral("TileState"));
    TileState_->setAlignment(Qt::AlignCenter);
    TileState_->setAutoFillBackground(true);
    // One and a half text lines tall, so the state stands out.
    TileState_->setMinimumHeight(TileState_->fontMetrics().height() * 3 / 2);
    QFont big = TileState_->font();
    big.setBold(true);
    TileState_->setFont(big);
    stateRow->addWidget(TileState_, 1);
    Acknowledge = new QPushButton(QStringLiteral("OK"), this);
    Acknowledge->setObjectName(QStringLiteral("Acknowledge"));
    Acknowledge->setToolTip(QStringLiteral("Acknowledge the failure"));
    // Shown only while the state is Fail; SetState switches it.
    Acknowledge->setVisible(false);
    connect(Acknowledge, &QPushButton::clicked, this, &LineTile::AcknowledgeClicked);
    stateRow->addWidget(Acknowledge);
    return stateRow;
}

QString LineTile::SlotLabel() const {
    // A blank or whitespace-only name falls back to the port, so a tile never has an empty label.
    const QString text = SlotName->text().trimmed();
    return text.isEmpty() ? port_ : text;
}

void LineTile::SetSlotLabel(const QString& label) {
    SlotName->setText(label);
}

void LineTile::SetNumber(int number) {
    // The number is kept on Start and read back by SetRunning to build the key hint.
    Start->setProperty("number", number);
    SetRunning(running_);
}

void LineTile::SetCode(const QString& code) {
    ProgrammerCode->setText(code);
}

void LineTile::SetState(TileState state, const QString& step) {
    // A repeat of the same state and text is skipped, but a new step name while Running still
    // repaints the text and palette.
    if (state == state_ && TileState_->text() == TileStateText(state, step))
        return;
    state_ = state;
    TileState_->setText(TileStateText(state, step));
    QPalette palette = TileState_->palette();
    palette.setColor(QPalette::Window, TileStateColour(state));
    palette.setColor(QPalette::WindowText, state == TileState::Fail || state == TileState::NoProgrammer ||
                                                   state == TileState::LineLost
                                               ? Qt::white
                                               : Qt::black);
    TileState_->setPalette(palette);
    Acknowledge->setVisible(state == TileState::Fail);
}

void LineTile::ShowProgress(int max) {
    // A zero or negative maximum becomes 1, so the range is never 0 to 0, which would show a busy
    // bar instead of an empty one.
    StepProgress->setRange(0, std::max(max, 1));
    StepProgress->setValue(0);
}

void LineTile::SetProgress(int value) {
    // The session sends its progress on a few times a second, from every tile: the bar is set
    // when it moves by a whole per cent, at most every kGaugeMs but at once when full, and is
    // repainted with the rest of the window's paint.
    value = std::min(value, StepProgress->maximum());
    if (!MovesGauge(*StepProgress, value))
        return;
    // The first set always passes, because gaugeSet_ is not valid until it has been started once.
    if (gaugeSet_.isValid() && !gaugeSet_.hasExpired(kGaugeMs) && value < StepProgress->maximum())
        return;
    // The interval counts from this set. With kGaugeMs at 500, moves 100 ms and 300 ms after it
    // are dropped and one 600 ms after it is shown.
    gaugeSet_.start();
    SetGaugeValue(*StepProgress, value);
}

void LineTile::HideProgress() {
    // Only empties the bar; the range and the bar's visibility stay as they were.
    StepProgress->setValue(0);
}

void LineTile::SetSerial(std::optional<std::uint64_t> serial) {
    // No serial clears the label.
    LastSerial->setText(serial ? QStringLiteral("S/N %1").arg(*serial) : QString());
}

void LineTile::SetFailure(const QString& step, const QString& report) {
    // Both parts give "Program: report"; if either is empty the other shows alone, and if both are
    // empty the label is cleared.
    const QString text = step.isEmpty()     ? report
                         : report.isEmpty() ? step
                                            : step + QStringLiteral(": ") + report;
    LastFailure->setText(text);
    LastFailure->setToolTip(text);
}

void LineTile::SetCounts(int passes, int failures) {
    // Example: 3 passes and 1 failure read "3 / 1  75%".
    Counts->setText(QStringLiteral("%1 / %2  %3").arg(passes).arg(failures).arg(YieldText(passes, failures)));
    Counts->setToolTip(QStringLiteral("Passes / failures  yield"));
}

void LineTile::AddLogLine(const QString& line) {
    auto* item = new QListWidgetItem(line, TileLog);
    item->setToolTip(line);
    // Only the newest kLogLines lines stay. The 51st line deletes the oldest, and takeItem hands
    // the item back so that delete frees it.
    while (TileLog->count() > kLogLines)
        delete TileLog->takeItem(0);
    TileLog->scrollToBottom();
}

bool LineTile::Included() const {
    return Include->isChecked();
}

void LineTile::SetIncluded(bool included) {
    Include->setChecked(included);
}

void LineTile::SetRunning(bool running) {
    running_ = running;
    const int number = Start->property("number").toInt();
    // Only numbers 1 to 9 get a key hint; for example, tile 3 running reads "Stop (3)".
    const QString key = number >= 1 && number <= 9 ? QStringLiteral(" (%1)").arg(number) : QString();
    Start->setText((running ? QStringLiteral("Stop") : QStringLiteral("Start")) + key);
    SlotName->setReadOnly(false);
    // Remove is enabled only when the tile is not running and is removable. SetRemovable applies
    // the same rule, so the two calls agree in either order.
    Remove->setEnabled(!running && removable_);
}

void LineTile::SetRemovable(bool removable) {
    removable_ = removable;
    Remove->setEnabled(!running_ && removable_);
}

}  // namespace kvqor::app
