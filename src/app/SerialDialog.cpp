// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SerialDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/DumpView.h"

namespace kvqor::app {

namespace {

// The colour that marks the serial number's bytes in the preview dump.
const QColor kNumberColour(0xA0, 0xD0, 0xFF);

// The formats in the order of SerialFormat, with what each writes.
const char* const kFormatCaptions[] = {
    "le: binary, low byte first",
    "be: binary, high byte first",
    "bcd: packed BCD, high digits first",
    "ascii: decimal digits, zero-padded",
};

// Dark red, wrapping text; Check hides the label whenever its text is empty.
QLabel* ErrorLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(red);
    return label;
}

// Four hex digits, upper case, with "H": 2032 gives "07F0H".
QString Hex4(std::uint32_t value) {
    return QStringLiteral("%1H").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

SerialDialog::SerialDialog(const QString& current, SerialDialogContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("SerialDialog"));
    setWindowTitle(kSerialDialogCaption);

    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("SerialAddress"));
    address_->setPlaceholderText(QStringLiteral("hex, as 7F0h"));
    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("SerialFirst"));
    first_->setPlaceholderText(QStringLiteral("decimal, as 1000"));
    bytes_ = new QSpinBox(this);
    bytes_->setObjectName(QStringLiteral("SerialBytes"));
    // The field takes 1 to 8 bytes.
    bytes_->setRange(1, 8);
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("SerialFormat"));
    // The combo index is cast straight to SerialFormat in Check, so the captions must stay in that
    // enum's order.
    for (const char* caption : kFormatCaptions)
        format_->addItem(QString::fromLatin1(caption));
    step_ = new QLineEdit(this);
    step_->setObjectName(QStringLiteral("SerialStep"));
    addressError_ = ErrorLabel(this, "SerialAddressError");
    firstError_ = ErrorLabel(this, "SerialFirstError");
    stepError_ = ErrorLabel(this, "SerialStepError");

    previewText_ = new QLabel(this);
    previewText_->setObjectName(QStringLiteral("SerialPreviewText"));
    previewDump_ = new DumpView(this);
    previewDump_->setObjectName(QStringLiteral("SerialPreview"));
    // Room for five text lines plus 12 pixels of frame.
    previewDump_->setFixedHeight(previewDump_->fontMetrics().lineSpacing() * 5 + 12);

    // A `current` that is empty or does not parse leaves the field's defaults, which then fill
    // bytes, format and step.
    production::SerialField start;
    if (const auto parsed = production::ParseSerialField(current.toStdString()))
        start = *parsed;
    // Address and first number stay empty when no `current` was given, so their placeholders show;
    // the other settings always take `start`'s values.
    const bool given = !current.isEmpty();
    address_->setText(given ? Hex4(start.address) : QString());
    first_->setText(given ? QString::number(start.first) : QString());
    bytes_->setValue(int(start.bytes));
    format_->setCurrentIndex(int(start.format));
    step_->setText(QString::number(start.step));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Address"), address_);
    form->addRow(QString(), addressError_);
    form->addRow(QStringLiteral("&First number"), first_);
    form->addRow(QString(), firstError_);
    form->addRow(QStringLiteral("&Bytes"), bytes_);
    form->addRow(QStringLiteral("F&ormat"), format_);
    form->addRow(QStringLiteral("&Step"), step_);
    form->addRow(QString(), stepError_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("SerialOK"));
    auto* none = buttons->addButton(QStringLiteral("&No Serial Number"), QDialogButtonBox::ResetRole);
    none->setObjectName(QStringLiteral("SerialNone"));
    // OK does nothing until Check has set `field_`; the text is rebuilt from the field, so it is
    // the form the command-line parser reads.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!field_)
            return;
        text_ = QString::fromStdString(production::DescribeSerialField(*field_));
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Accepts with an empty Text(), which tells the caller the serial number is off.
    connect(none, &QPushButton::clicked, this, [this] {
        text_.clear();
        accept();
    });

    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(new QLabel(QStringLiteral("The next chip gets:"), this));
    all->addWidget(previewText_);
    all->addWidget(previewDump_);
    all->addWidget(buttons);

    // Every change to any setting reruns Check, keeping errors, preview and OK in step.
    for (QLineEdit* edit : {address_, first_, step_})
        connect(edit, &QLineEdit::textChanged, this, &SerialDialog::Check);
    connect(bytes_, &QSpinBox::valueChanged, this, &SerialDialog::Check);
    connect(format_, &QComboBox::currentIndexChanged, this, &SerialDialog::Check);
    // Once at start, so OK and the preview agree with the filled-in values before any edit.
    Check();
}

void SerialDialog::Check() {
    // Both are reset first, so any failure below leaves no field and no preview.
    field_.reset();
    preview_.clear();
    QString addressError;
    QString firstError;
    QString stepError;
    production::SerialField field;
    field.bytes = static_cast<unsigned>(bytes_->value());
    field.format = static_cast<production::SerialFormat>(format_->currentIndex());
    if (const auto address = production::ParseSerialAddress(address_->text().trimmed().toStdString())) {
        field.address = *address;
        // The 0xFFFF limit is checked first; the part's own end only once a part is chosen
        // (deviceEnd non-zero).
        if (const auto within = production::FieldWithinFFFF(field); !within)
            addressError = ToQString(within.Failure().message);
        else if (context_.deviceEnd != 0) {
            if (const auto fits = production::FieldFitsPart(field, context_.deviceEnd); !fits)
                addressError = ToQString(fits.Failure().message);
        }
    } else {
        addressError = ToQString(address.Failure().message);
    }
    if (const auto first = production::ParseSerialFirst(first_->text().trimmed().toStdString()))
        field.first = *first;
    else
        firstError = ToQString(first.Failure().message);
    if (const auto step = production::ParseSerialStep(step_->text().trimmed().toStdString()))
        field.step = *step;
    else
        stepError = ToQString(step.Failure().message);

    // The callback is asked only when all three settings parse; without one, the next chip gets
    // the first number. An encoding failure is shown under the first number.
    std::uint64_t next = field.first;
    if (addressError.isEmpty() && firstError.isEmpty() && stepError.isEmpty()) {
        next = context_.nextNumber ? context_.nextNumber(field) : field.first;
        if (auto bytes = production::EncodeSerial(field, next))
            preview_ = std::move(*bytes);
        else
            firstError = ToQString(bytes.Failure().message);
    }
    // Before anything was typed there is nothing to be wrong yet.
    addressError_->setText(address_->text().isEmpty() ? QString() : addressError);
    firstError_->setText(first_->text().isEmpty() ? QString() : firstError);
    // Unlike the other two, the step's error shows even when its text is empty.
    stepError_->setText(stepError);
    for (QLabel* error : {addressError_, firstError_, stepError_})
        error->setVisible(!error->text().isEmpty());

    // Any error leaves `preview_` empty, so OK is disabled and `field_` stays reset.
    if (preview_.empty()) {
        ok_->setEnabled(false);
        previewText_->setText(QStringLiteral("(nothing while a setting is missing or wrong)"));
        previewDump_->clear();
        return;
    }
    // Set only here, after encoding succeeded, so Field() and OK agree.
    field_ = field;
    ok_->setEnabled(true);
    QStringList shown;
    for (std::uint8_t b : preview_)
        shown << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    // Each byte as two upper-case hex digits, then the address range and the number itself.
    previewText_->setText(QStringLiteral("%1 at %2..%3 (number %4)")
                              .arg(shown.join(QLatin1Char(' ')), Hex4(field.address), Hex4(field.End() - 1))
                              .arg(next));
    // The field's rows and one on either side, with the number placed over the buffer's bytes.
    HexImage over = context_.buffer;
    // `over` is a copy, so the context's buffer is left unchanged.
    for (std::size_t i = 0; i < preview_.size(); ++i)
        over[field.address + i] = preview_[i];
    // Rounded down to 16-byte rows: address 0x7F5 lies in row 0x7F0.
    const std::uint32_t firstRow = field.address / 16 * 16;
    const std::uint32_t lastRow = (field.End() - 1) / 16 * 16;
    // Within the part once one is chosen: bytes past its end never reach a chip.
    const std::uint32_t lastShown = context_.deviceEnd != 0 ? context_.deviceEnd / 16 * 16 : 0xFFF0;
    // One row before unless the field is in row 0. After: lastRow + 16, capped at the part's last
    // row, but never below the field's own row. With deviceEnd 0x7F8 and the field in row 0x7F0,
    // min(0x800, max(0x7F0, 0x7F0)) shows no row after it.
    previewDump_->ShowRows(over, static_cast<std::uint16_t>(firstRow >= 16 ? firstRow - 16 : 0),
                           static_cast<std::uint16_t>(std::min(lastRow + 16, std::max(lastShown, lastRow))));
    // Colours exactly the field's bytes over the dumped rows.
    previewDump_->Mark(field.address, field.bytes, kNumberColour);
}

}  // namespace kvqor::app
