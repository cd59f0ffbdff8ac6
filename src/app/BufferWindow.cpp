// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BufferWindow.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/DumpView.h"
#include "ops/Texts.h"

namespace kvqor::app {

namespace {

// Mark colours: a found match, the serial-number field, and bytes that differ from the chip.
const QColor kFoundColour(0xFF, 0xE0, 0x60);
const QColor kSerialColour(0xA0, 0xD0, 0xFF);
const QColor kDifferenceColour(0xFF, 0xA0, 0xA0);

// Four hex digits, zero-padded and uppercase, with an H suffix: 0x7F0 gives "07F0H".
QString Hex4(std::uint32_t value) {
    return QStringLiteral("%1H").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}
// Two uppercase hex digits with no suffix: 0x3F gives "3F".
QString Hex2(std::uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// A dark-red label that stays empty until ShowFieldError gives it text. An empty text clears the
// error.
QLabel* ErrorLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(red);
    return label;
}

}  // namespace

BufferWindow::BufferWindow(BufferSources sources, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)) {
    setObjectName(QStringLiteral("BufferWindow"));
    setWindowTitle(kBufferWindowCaption);
    // Modeless, so the main window stays usable while this one is open.
    setModal(false);

    dump_ = new DumpView(this);
    dump_->setObjectName(QStringLiteral("BufferDump"));
    dump_->setMinimumHeight(320);

    goTo_ = new QLineEdit(this);
    goTo_->setObjectName(QStringLiteral("GoToAddress"));
    goTo_->setPlaceholderText(QStringLiteral("7F0h"));
    auto* goButton = new QPushButton(QStringLiteral("&Go"), this);
    goButton->setObjectName(QStringLiteral("GoTo"));
    goToError_ = ErrorLabel(this, "GoToError");
    connect(goButton, &QPushButton::clicked, this, [this] { GoTo(goTo_->text()); });
    connect(goTo_, &QLineEdit::returnPressed, this, [this] { GoTo(goTo_->text()); });

    find_ = new QLineEdit(this);
    find_->setObjectName(QStringLiteral("FindText"));
    find_->setPlaceholderText(QStringLiteral("02 00 3F"));
    findKind_ = new QComboBox(this);
    findKind_->setObjectName(QStringLiteral("FindKind"));
    // Index 0 is hex bytes and index 1 is ASCII text; Find tests currentIndex() == 0.
    findKind_->addItems({QStringLiteral("Hex bytes"), QStringLiteral("ASCII text")});
    auto* next = new QPushButton(QStringLiteral("&Next"), this);
    next->setObjectName(QStringLiteral("FindNext"));
    auto* previous = new QPushButton(QStringLiteral("&Previous"), this);
    previous->setObjectName(QStringLiteral("FindPrevious"));
    findError_ = ErrorLabel(this, "FindError");
    connect(next, &QPushButton::clicked, this, [this] { Find(SearchDirection::Next); });
    connect(previous, &QPushButton::clicked, this, [this] { Find(SearchDirection::Previous); });
    connect(find_, &QLineEdit::returnPressed, this, [this] { Find(SearchDirection::Next); });
    // A new needle searches from the start again.
    connect(find_, &QLineEdit::textEdited, this, [this] { found_.reset(); });
    // Changing between hex and text counts as a new needle as well.
    connect(findKind_, &QComboBox::currentIndexChanged, this, [this] { found_.reset(); });

    serial_ = new QLabel(this);
    serial_->setObjectName(QStringLiteral("SerialFieldShown"));

    compare_ = new QPushButton(kCompareWithChip, this);
    compare_->setObjectName(QStringLiteral("CompareWithChip"));
    compare_->setToolTip(
        QStringLiteral("Read the chip, without changing the buffer, and list where they differ"));
    // One button serves as both Compare and Stop. While a read runs, it asks the read to stop, if
    // a stop source was given.
    connect(compare_, &QPushButton::clicked, this, [this] {
        if (reading_) {
            if (sources_.stopRead)
                sources_.stopRead();
        } else {
            CompareWithChip();
        }
    });
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("DifferenceCount"));
    count_->setWordWrap(true);
    list_ = new QTableWidget(0, 3, this);
    list_->setObjectName(QStringLiteral("DifferenceList"));
    list_->setHorizontalHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Buffer"), QStringLiteral("Chip")});
    list_->verticalHeader()->setVisible(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->setMinimumWidth(220);
    // Selecting a row scrolls the dump to that byte. Row -1, as when the table is cleared, and
    // rows past the list are ignored.
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && std::size_t(row) < differences_.listed.size())
            dump_->ShowAddress(differences_.listed[std::size_t(row)].address);
    });

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BufferWindowClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(QStringLiteral("Go to"), this), 0, 0);
    controls->addWidget(goTo_, 0, 1);
    controls->addWidget(goButton, 0, 2);
    controls->addWidget(goToError_, 1, 1, 1, 4);
    controls->addWidget(new QLabel(QStringLiteral("Find"), this), 2, 0);
    controls->addWidget(find_, 2, 1);
    controls->addWidget(findKind_, 2, 2);
    controls->addWidget(next, 2, 3);
    controls->addWidget(previous, 2, 4);
    controls->addWidget(findError_, 3, 1, 1, 4);
    // Controls grid rows: Go to, its error, Find, its error. Column 1, holding the entry fields,
    // takes the spare width.
    controls->setColumnStretch(1, 1);

    auto* left = new QVBoxLayout;
    left->addLayout(controls);
    left->addWidget(serial_);
    left->addWidget(dump_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(compare_);
    right->addWidget(count_);
    right->addWidget(list_, 1);
    auto* columns = new QHBoxLayout;
    // The dump side gets three parts of the width, the comparison side one.
    columns->addLayout(left, 3);
    columns->addLayout(right, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    all->addLayout(buttons);
}

void BufferWindow::AddTo(QMainWindow& window, QMenu& file, QAction* before) {
    // The action is parented to the main window, not to the menu.
    action_ = new QAction(QStringLiteral("Search and &Compare..."), &window);
    action_->setObjectName(QStringLiteral("FileSearch1"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    action_->setStatusTip(QStringLiteral("Find in the buffer, compare it with the chip"));
    // Show, raise and activate, so a window already open behind others comes to the front.
    connect(action_, &QAction::triggered, this, [this] {
        show();
        raise();
        activateWindow();
    });
    // A null `before` appends the item at the end of the menu.
    file.insertAction(before, action_);

    // The offer stays hidden until a verify pass fails.
    offer_ = new QPushButton(kCompareOffer, &window);
    offer_->setObjectName(QStringLiteral("CompareOffer"));
    offer_->setFlat(true);
    offer_->setVisible(false);
    connect(offer_, &QPushButton::clicked, this, &BufferWindow::ShowDifferences);
    // Permanent: a status message (a file changed on disk) must not hide the offer.
    window.statusBar()->addPermanentWidget(offer_);
}

void BufferWindow::SetEnabled(bool enabled) {
    // enabled_ is remembered so ShowComparison can give the button back its proper state after a
    // read.
    enabled_ = enabled;
    if (action_ != nullptr)
        action_->setEnabled(enabled);
    // During a read the button stays enabled, because it is the Stop button.
    if (!reading_)
        compare_->setEnabled(enabled);
    // Not hidden during this window's own read, which may be running because of that offer.
    if (!enabled && offer_ != nullptr && !reading_)
        offer_->setVisible(false);  // a new operation: the offer was about the last one
    if (enabled && isVisible())
        Refresh();  // a read may have changed the buffer
}

void BufferWindow::PassEnded(bool passed, const QStringList& lines) {
    // There is an offer only after a failed pass, and only once AddTo has created it.
    if (passed || offer_ == nullptr)
        return;
    const QString verifyFail = ToQString(kVerifyTexts.failPrefix);
    // Any line that starts with the verify failure prefix brings up the offer.
    for (const QString& line : lines) {
        if (line.startsWith(verifyFail))
            offer_->setVisible(true);
    }
}

void BufferWindow::ShowDifferences() {
    if (offer_ != nullptr)
        offer_->setVisible(false);
    show();
    raise();
    CompareWithChip();
}

std::uint16_t BufferWindow::LastListed() const {
    // The last address the dump lists: the last row's start plus 15, but never past the viewer
    // end. For example, if the last row starts at 07F0H and the end is 07F8H, the result is 07F8H.
    const std::uint16_t end = sources_.workspace().ViewerEnd();
    const auto lastRow = static_cast<std::uint32_t>((RowsFor(end) - 1) * 16);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(end, lastRow + 15));
}

void BufferWindow::Refresh() {
    const Workspace& ws = sources_.workspace();
    const std::uint16_t end = ws.ViewerEnd();
    // If the shown copy still equals the buffer over the same end, there is no redraw; only the
    // serial line and the marks are renewed. On return, shown_ always holds a value, which Find
    // relies on.
    if (shown_ && *shown_ == ws.Buffer.HexBuffer && shownEnd_ == end) {
        ShowSerial();
        return;
    }
    // The scroll position is kept across the redraw.
    const int scroll = dump_->verticalScrollBar()->value();
    // shown_ is this window's own copy of the buffer; Find searches the copy.
    shown_ = ws.Buffer.HexBuffer;
    shownEnd_ = end;
    // Rows are drawn from 0000H up to the start of the last row, as RowsFor(end) counts them.
    dump_->ShowRows(*shown_, 0, static_cast<std::uint16_t>((RowsFor(end) - 1) * 16));
    dump_->verticalScrollBar()->setValue(scroll);
    // Differences found against another buffer say nothing about this one.
    differences_ = {};
    list_->setRowCount(0);
    count_->clear();
    // A found address no longer refers to the same bytes.
    found_.reset();
    ShowSerial();
}

void BufferWindow::ShowSerial() {
    // With no serial source, or none in use, the line says there is no serial field.
    const std::optional<production::SerialInUse> in = sources_.serial ? sources_.serial() : std::nullopt;
    if (!in) {
        serial_->setText(kNoSerialField);
    } else {
        // If encoding fails, the line shows the failure message in place of the bytes.
        const auto bytes = production::EncodeSerial(in->field, in->next);
        QStringList shown;
        if (bytes) {
            for (std::uint8_t b : *bytes)
                shown << Hex2(b);
        }
        // The field is shown from its address to End() - 1, so End() is one past its last byte.
        serial_->setText(QStringLiteral("Serial number %1..%2, next %3 (%4): %5")
                             .arg(Hex4(in->field.address), Hex4(in->field.End() - 1),
                                  QString::number(in->next),
                                  ToQString(production::SerialFormatName(in->field.format)),
                                  bytes ? shown.join(QLatin1Char(' ')) : ToQString(bytes.Failure().message)));
    }
    MarkFixed();
}

void BufferWindow::MarkFixed() {
    // All marks are cleared and redrawn in one pass: the serial field, then each difference, then
    // the found match.
    dump_->ClearMarks();
    if (sources_.serial) {
        if (const std::optional<production::SerialInUse> in = sources_.serial())
            dump_->Mark(in->field.address, in->field.bytes, kSerialColour);
    }
    for (const ByteDifference& d : differences_.listed)
        dump_->Mark(d.address, 1, kDifferenceColour);
    if (found_)
        dump_->Mark(*found_, foundLength_, kFoundColour);
}

void BufferWindow::ShowFieldError(QLabel* at, const QString& text) {
    at->setText(text);
}

bool BufferWindow::GoTo(const QString& text) {
    // Refresh first, so the bound check uses the buffer as it is now.
    Refresh();
    const auto address = ParseHexAddress(text.toStdString());
    if (!address) {
        ShowFieldError(goToError_, ToQString(address.Failure().message));
        return false;
    }
    // The address may not pass LastListed; the message names both addresses.
    if (*address > LastListed()) {
        ShowFieldError(
            goToError_,
            QStringLiteral("%1 lies past the end of the buffer, %2").arg(Hex4(*address), Hex4(LastListed())));
        return false;
    }
    ShowFieldError(goToError_, {});
    // With no match held, the next search starts here; clearing found_ makes sure of that.
    goneTo_ = *address;
    found_.reset();
    dump_->ShowAddress(*address);
    MarkFixed();
    return true;
}

std::optional<std::uint16_t> BufferWindow::Find(SearchDirection direction) {
    // Refresh also guarantees that shown_ is set before it is searched below.
    Refresh();
    std::vector<std::uint8_t> needle;
    if (findKind_->currentIndex() == 0) {
        auto bytes = ParseHexBytes(find_->text().toStdString());
        if (!bytes) {
            ShowFieldError(findError_, ToQString(bytes.Failure().message));
            return std::nullopt;
        }
        needle = std::move(*bytes);
    } else {
        const QString text = find_->text();
        for (const QChar c : text) {
            // In text mode, characters above 0x7F are refused, and each accepted character becomes
            // one byte.
            if (c.unicode() > 0x7F) {
                ShowFieldError(findError_, QStringLiteral("only ASCII characters can be found as text"));
                return std::nullopt;
            }
            needle.push_back(static_cast<std::uint8_t>(c.unicode()));
        }
        if (needle.empty()) {
            ShowFieldError(findError_, QStringLiteral("no text to find"));
            return std::nullopt;
        }
    }
    // From the last place found, or from the address gone to, or from the end that the search
    // runs away from.
    std::int64_t from = direction == SearchDirection::Next ? 0 : LastListed();
    // Found at 0100H, Next searches from 0101H and Previous from 00FFH. Found at 0000H, Previous
    // gives -1, and the search is skipped as not found. The int64 type holds that -1.
    if (found_)
        from = direction == SearchDirection::Next ? std::int64_t{*found_} + 1 : std::int64_t{*found_} - 1;
    else if (goneTo_)
        from = *goneTo_;
    std::optional<std::uint16_t> at;
    if (from >= 0)
        at = FindBytes(*shown_, LastListed(), needle, static_cast<std::uint32_t>(from), direction);
    if (!at) {
        ShowFieldError(findError_, kNotFound);
        return std::nullopt;
    }
    ShowFieldError(findError_, {});
    // found_ is the match's start; foundLength_ tells MarkFixed how many bytes to colour.
    found_ = *at;
    foundLength_ = static_cast<std::uint32_t>(needle.size());
    dump_->ShowAddress(*at);
    MarkFixed();
    return at;
}

void BufferWindow::CompareWithChip() {
    Refresh();
    const Workspace& ws = sources_.workspace();
    // No part chosen: nothing is read, and chipRead_ records that there was no read.
    if (!ws.DeviceSelected()) {
        count_->setText(QStringLiteral("Choose the part first: its end says how much of the chip to read"));
        chipRead_ = false;
        return;
    }
    // reading_ is set before the read starts, so SetEnabled leaves the Stop button enabled and the
    // offer in place.
    reading_ = true;
    compare_->setText(QStringLiteral("Stop"));
    compare_->setEnabled(true);
    count_->setText(QStringLiteral("Reading the chip..."));
    // The result comes back through the callback, which ShowComparison handles.
    sources_.readChip([this](Result<HexImage> chip) { ShowComparison(chip); });
}

void BufferWindow::ShowComparison(const Result<HexImage>& read) {
    const Workspace& ws = sources_.workspace();
    reading_ = false;
    // chipRead_ records whether the latest read succeeded.
    chipRead_ = bool(read);
    compare_->setText(kCompareWithChip);
    // The button returns to enabled_, which SetEnabled may have changed during the read.
    compare_->setEnabled(enabled_);
    differences_ = {};
    list_->setRowCount(0);
    // A failed read leaves the differences empty, and the marks are redrawn without them.
    if (!read) {
        count_->setText(
            QStringLiteral("The chip could not be read: %1").arg(ToQString(read.Failure().message)));
        MarkFixed();
        return;
    }
    const std::uint16_t last = ws.DeviceEnd();
    // Bytes 0000H to DeviceEnd of the current buffer are compared. total counts every difference,
    // which can be more than the listed ones.
    differences_ = CompareImages(ws.Buffer.HexBuffer, *read, last);
    const QString range = QStringLiteral("0000H to %1").arg(Hex4(last));
    // Three wordings: none, more found than listed, or all listed. For example, a total of 1 over
    // 07FFH reads "1 difference from 0000H to 07FFH".
    if (differences_.total == 0) {
        count_->setText(QStringLiteral("The chip holds the buffer's bytes from %1").arg(range));
    } else if (differences_.total > differences_.listed.size()) {
        count_->setText(QStringLiteral("%1 differences from %2; the first %3 are listed")
                            .arg(differences_.total)
                            .arg(range)
                            .arg(differences_.listed.size()));
    } else {
        count_->setText(
            QStringLiteral("%1 %2 from %3")
                .arg(differences_.total)
                .arg(differences_.total == 1 ? QStringLiteral("difference") : QStringLiteral("differences"))
                .arg(range));
    }
    list_->setRowCount(int(differences_.listed.size()));
    for (std::size_t i = 0; i < differences_.listed.size(); ++i) {
        const ByteDifference& d = differences_.listed[i];
        const int row = int(i);
        list_->setItem(row, 0, new QTableWidgetItem(Hex4(d.address)));
        list_->setItem(row, 1, new QTableWidgetItem(Hex2(d.buffer)));
        list_->setItem(row, 2, new QTableWidgetItem(Hex2(d.chip)));
    }
    MarkFixed();
    // The dump scrolls to the first listed difference.
    if (!differences_.listed.empty())
        dump_->ShowAddress(differences_.listed.front().address);
}

void BufferWindow::showEvent(QShowEvent* event) {
    // The buffer is refreshed before the base class shows the window, so it never first appears
    // out of date.
    Refresh();
    QDialog::showEvent(event);
}

void BufferWindow::changeEvent(QEvent* event) {
    // Coming back to the window after a load or a read shows the buffer as it is now.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Refresh();
    // The base handler always runs, whatever the event.
    QDialog::changeEvent(event);
}

}  // namespace kvqor::app
