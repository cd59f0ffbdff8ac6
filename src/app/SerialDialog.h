// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Production > Serial Number...: the serial number's settings as fields of their own (address,
// first number, bytes, format, step), each checked as it is typed with what is wrong shown under
// it, and a preview of the bytes the next chip gets, placed over the buffer's dump. The dialog
// hands back the one-line form the command line takes, so both go through one parser.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/CodeBuffer.h"
#include "production/SerialField.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kvqor::app {

class DumpView;

inline const QString kSerialDialogCaption = QStringLiteral("Serial Number");

struct SerialDialogContext {
    HexImage buffer;              // the buffer the number goes over
    std::uint16_t deviceEnd = 0;  // the part's end; 0 before a part was chosen
    // The number the next chip would get with this field.
    std::function<std::uint64_t(const production::SerialField&)> nextNumber;
};

class SerialDialog : public QDialog {
    Q_OBJECT
public:
    // `current`: the one-line form to start from (empty: no serial number yet).
    SerialDialog(const QString& current, SerialDialogContext context, QWidget* parent = nullptr);

    // The settings in the one-line form; empty after "No Serial Number".
    QString Text() const { return text_; }
    // The field as the settings stand, when every one of them is good.
    std::optional<production::SerialField> Field() const { return field_; }
    // The bytes the next chip gets, as the preview shows them; empty while a setting is wrong.
    const std::vector<std::uint8_t>& PreviewBytes() const { return preview_; }

private:
    // Checks every setting, shows what is wrong at its field, and updates the preview and OK.
    void Check();

    SerialDialogContext context_;
    std::optional<production::SerialField> field_;
    std::vector<std::uint8_t> preview_;
    QString text_;

    QLineEdit* address_;
    QLineEdit* first_;
    QSpinBox* bytes_;
    QComboBox* format_;
    QLineEdit* step_;
    QLabel* addressError_;
    QLabel* firstError_;
    QLabel* stepError_;
    QLabel* previewText_;
    DumpView* previewDump_;
    QPushButton* ok_;
};

}  // namespace kvqor::app
