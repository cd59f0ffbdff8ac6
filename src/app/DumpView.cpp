// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DumpView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <string>

#include "app/EditForm.h"
#include "app/Fonts.h"
#include "device/HexDump.h"

namespace kvqor::app {

namespace {
// Pixel height of one dump line; FixedPitchFont picks the largest pixel size whose lines fit in
// it.
constexpr int kDumpLineHeight = 15;
// Byte n of a row has its two hex digits at column 7 + 3n, so byte 0 starts at 7 and byte 15 at
// 52.
constexpr int kHexColumn = 7;  // after "0120 : "
}  // namespace

DumpView::DumpView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFont(FixedPitchFont(kDumpLineHeight));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Rows are built for the whole buffer at once; nothing to keep for undo.
    setUndoRedoEnabled(false);
    // The widget is at least wide enough for a whole dump row plus two characters, the scroll bar,
    // both frames and 8 px to spare.
    const int width = fontMetrics().horizontalAdvance(QString(int(kDumpRowLength) + 2, QLatin1Char('0')));
    setMinimumWidth(width + verticalScrollBar()->sizeHint().width() + 2 * frameWidth() + 8);
}

void DumpView::ShowRows(const HexImage& image, std::uint16_t firstRow, std::uint16_t lastRow) {
    firstRow_ = firstRow;
    lastRow_ = lastRow;
    QString text;
    // One line per 16 addresses, each a row plus its newline: rows 0 to 30h give 30h / 16 + 1 = 4
    // lines.
    text.reserve((int(lastRow - firstRow) / 16 + 1) * int(kDumpRowLength + 1));
    // The counter is 32 bits wide, so stepping past FFF0h ends the loop instead of wrapping to 0.
    for (std::uint32_t row = firstRow; row <= lastRow; row += 16) {
        if (row != firstRow)
            text += QLatin1Char('\n');
        text += QString::fromStdString(DumpRow(image, static_cast<std::uint16_t>(row)));
    }
    setPlainText(text);
    // The new text replaces the blocks that old marks pointed into, so the marks are dropped too.
    ClearMarks();
}

void DumpView::Mark(std::uint32_t address, std::uint32_t count, const QColor& colour) {
    for (std::uint32_t at = address; at < address + count && at <= 0xFFFF; ++at) {
        // Only bytes on the shown rows are marked; the last shown byte is lastRow + 15.
        if (at < firstRow_ || at > std::uint32_t{lastRow_} + 15)
            continue;
        // Example with firstRow 100h and byte 125h: block (125h - 100h) / 16 = 2, column 5, hex
        // digits at 7 + 15 = 22, character at 57 + 5 = 62.
        const QTextBlock block = document()->findBlockByNumber(int((at - firstRow_) / 16));
        const int column = int(at % 16);
        for (const auto& [start, length] :
             {std::pair{kHexColumn + 3 * column, 2}, std::pair{kCharacterColumn + column, 1}}) {
            QTextEdit::ExtraSelection mark;
            mark.format.setBackground(colour);
            mark.cursor = QTextCursor(block);
            mark.cursor.setPosition(block.position() + start);
            mark.cursor.setPosition(block.position() + start + length, QTextCursor::KeepAnchor);
            marks_ << mark;
        }
    }
    // marks_ grows across calls, so earlier marks stay shown until ClearMarks or ShowRows.
    setExtraSelections(marks_);
}

void DumpView::ClearMarks() {
    marks_.clear();
    setExtraSelections(marks_);
}

void DumpView::ShowAddress(std::uint32_t address) {
    // Uses the same shown range as Mark; an address outside it leaves the view and cursor as they
    // are.
    if (address < firstRow_ || address > std::uint32_t{lastRow_} + 15)
        return;
    const QTextBlock block = document()->findBlockByNumber(int((address - firstRow_) / 16));
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + kHexColumn + 3 * int(address % 16));
    setTextCursor(cursor);
    centerCursor();
}

}  // namespace kvqor::app
