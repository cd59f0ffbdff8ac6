// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditForm.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include "app/Fonts.h"

namespace kvqor::app {

namespace {
constexpr int kClientWidth = 705;
constexpr int kClientHeight = 435;
// The list runs from y 22 for 385 px, which leaves the OK button at y 409; at 25 px tall it ends
// at 434, inside the 435 px client area.
constexpr int kListTop = 22;
constexpr int kListHeight = 385;
constexpr int kDumpLineHeight = 17;
// Where the headings start, counting dump columns from 0: "Hex Data" about the middle of the
// byte columns' left half, "ASCII" over the first character column.
constexpr int kHexHeadingColumn = 24;
}  // namespace

TEditForm::TEditForm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("EditForm"));
    setWindowTitle(kEditFormCaption);
    setFixedSize(kClientWidth, kClientHeight);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("TextDisplay"));
    text_->setReadOnly(true);
    text_->setFont(FixedPitchFont(kDumpLineHeight));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setGeometry(0, kListTop, kClientWidth, kListHeight);

    // Each heading is a bold label at y 3. "Addr" keeps x 0, and the other two are moved over
    // their columns by PlaceHeadings.
    auto column = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->move(0, 3);
        return label;
    };
    column("Label1", QStringLiteral("Addr"));
    hexHeading_ = column("Label2", QStringLiteral("Hex Data"));
    charHeading_ = column("Label3", QStringLiteral("ASCII"));
    PlaceHeadings();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("EditOK"));
    ok->setDefault(true);
    const QSize okSize(75, 25);
    // Centred under the list: x = (705 - 75) / 2 = 315.
    ok->setGeometry((kClientWidth - okSize.width()) / 2, kListTop + kListHeight + 2, okSize.width(),
                    okSize.height());
    connect(ok, &QPushButton::clicked, this, &TEditForm::EditOKClick);
}

void TEditForm::PlaceHeadings() {
    // The headings stand over the list's own columns, measured where the list draws them, so
    // that they line up whatever fixed-pitch font the system gives.
    auto columnX = [this](int column) {
        const QFontMetricsF metrics(text_->font());
        // The offset is the document margin plus `column` character widths, minus any horizontal
        // scroll. Column 57 puts "ASCII" over the first character of each row.
        const QPointF inList(text_->document()->documentMargin() - text_->horizontalScrollBar()->value() +
                                 metrics.horizontalAdvance(QString(column, QLatin1Char('0'))),
                             0);
        // The offset is in viewport coordinates, so it is mapped into the dialog's coordinates,
        // where the labels live.
        return text_->viewport()->mapTo(this, inList.toPoint()).x();
    };
    hexHeading_->move(columnX(kHexHeadingColumn), hexHeading_->y());
    charHeading_->move(columnX(kCharacterColumn), charHeading_->y());
}

void TEditForm::ShowHexData() {
    setWindowTitle(kEditFormShownCaption);
    text_->clear();
    // With no row source set, the list stays empty.
    if (rows_)
        text_->setPlainText(rows_().join(QLatin1Char('\n')));
    // The list opens at its first row.
    text_->moveCursor(QTextCursor::Start);
    // Placed again after filling, since the new text and cursor move can change the horizontal
    // scroll that the heading positions subtract.
    PlaceHeadings();
}

void TEditForm::EditOKClick() {
    accept();
}

void TEditForm::showEvent(QShowEvent* event) {
    // The rows are rebuilt before the base class shows the window, so each opening shows the
    // buffer as it is at that moment.
    ShowHexData();
    QDialog::showEvent(event);
}

}  // namespace kvqor::app
