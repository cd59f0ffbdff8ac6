// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only hex dump in the viewer's row format, whose bytes can be marked (a find, the serial
// number field) and scrolled to by address. Used by the buffer search window and the serial
// number dialog's preview.

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <cstdint>

#include "device/CodeBuffer.h"

namespace kvqor::app {

class DumpView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DumpView(QWidget* parent = nullptr);

    // Shows rows `firstRow` (a multiple of 10h) up to and including `lastRow` of `image`.
    void ShowRows(const HexImage& image, std::uint16_t firstRow, std::uint16_t lastRow);

    // Marks `count` bytes from `address` in both the hex and the character columns; marks of
    // different colours stay side by side until cleared.
    void Mark(std::uint32_t address, std::uint32_t count, const QColor& colour);
    void ClearMarks();
    // Brings the row of `address` into view and puts the cursor on its byte.
    void ShowAddress(std::uint32_t address);

    std::uint16_t FirstRow() const { return firstRow_; }

private:
    std::uint16_t firstRow_ = 0;
    std::uint16_t lastRow_ = 0;
    QList<QTextEdit::ExtraSelection> marks_;
};

}  // namespace kvqor::app
