// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kvqor::app {

namespace {

// Fixed colours shared by every picture, so the board, chip and socket look the same in each.
const QColor kBoardGreen(24, 110, 60);
const QColor kBoardEdge(12, 70, 36);
const QColor kCopper(205, 160, 70);
const QColor kChipBlack(38, 38, 42);
const QColor kSocketGrey(70, 70, 76);
const QColor kCaseBlue(54, 86, 140);
const QColor kCaseLight(96, 132, 190);

// Format_RGB888 gives the 24-bit, alpha-free images the header promises; the fill sets every
// pixel, because a new QImage's contents are otherwise undefined.
QImage Canvas(QSize size, const QColor& background) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(background);
    return image;
}

// A dual-in-line part seen from above: body, notch, and `pinsPerSide` legs on the long sides.
void DrawDip(QPainter& p, const QRectF& body, int pinsPerSide, const QColor& bodyColour,
             const QString& label) {
    // Each leg sits in a slot one pitch wide, starting 0.3 of a pitch in and 0.4 wide, so it is
    // centred. For the About chip (56 wide, 8 per side) the pitch is 7, so leg i runs from 22.1 +
    // 7i for 2.8 pixels.
    const qreal pitch = body.width() / pinsPerSide;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 190, 196));
    for (int i = 0; i < pinsPerSide; ++i) {
        const qreal x = body.left() + pitch * i + pitch * 0.3;
        // The legs stand 3 pixels above and below the body, outside it, so callers leave at least
        // that much room around `body`.
        p.drawRect(QRectF(x, body.top() - 3, pitch * 0.4, 3));
        p.drawRect(QRectF(x, body.bottom(), pitch * 0.4, 3));
    }
    p.setBrush(bodyColour);
    p.drawRoundedRect(body, 1.5, 1.5);
    // The notch marks pin 1 at the left end, in a darker shade of the body colour.
    p.setBrush(bodyColour.darker(160));
    p.drawEllipse(QPointF(body.left() + 4, body.center().y()), 2.5, 2.5);
    if (!label.isEmpty()) {
        QFont f(QStringLiteral("Sans"));
        // The text height follows the body's height but never goes below 6 pixels; the About
        // chip's 36-pixel body gives 13.68, cut to 13.
        f.setPixelSize(static_cast<int>(std::max<qreal>(6, body.height() * 0.38)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(225, 225, 225));
        p.drawText(body, Qt::AlignCenter, label);
    }
}

// The adapter board drawn into `area`: socket with the AT90S8535, crystal, capacitors and the
// pin row that goes into the programmer's socket.
void DrawAdapterBoard(QPainter& p, const QRectF& area) {
    p.setPen(QPen(kBoardEdge, 1.5));
    p.setBrush(kBoardGreen);
    p.drawRoundedRect(area, 4, 4);

    // Copper traces from the socket to the pin row.
    p.setPen(QPen(kCopper.darker(130), 1));
    // The ten traces run from 0.12 to 0.804 of the width (0.12 + 0.076 × 9) and from below the
    // socket down to just above the pin row.
    const int traces = 10;
    for (int i = 0; i < traces; ++i) {
        const qreal x = area.left() + area.width() * (0.12 + 0.076 * i);
        p.drawLine(QPointF(x, area.top() + area.height() * 0.62),
                   QPointF(x, area.bottom() - area.height() * 0.12));
    }

    // The 40-pin socket and the chip in it.
    const QRectF socket(area.left() + area.width() * 0.07, area.top() + area.height() * 0.14,
                        area.width() * 0.86, area.height() * 0.40);
    p.setPen(Qt::NoPen);
    p.setBrush(kSocketGrey);
    p.drawRect(socket);
    // The 4 and 5 pixel insets keep the chip's 3-pixel legs inside the grey socket.
    DrawDip(p, socket.adjusted(4, 5, -4, -5), 20, kChipBlack, QStringLiteral("AT90S8535"));

    // Crystal and two capacitors.
    p.setBrush(QColor(200, 200, 205));
    p.setPen(QPen(QColor(120, 120, 125), 1));
    // The crystal sits under the socket's left end, in line with the capacitors at 0.62 of the
    // height.
    p.drawRoundedRect(QRectF(area.left() + area.width() * 0.10, area.top() + area.height() * 0.62,
                             area.width() * 0.16, area.height() * 0.10),
                      3, 3);
    p.setBrush(QColor(210, 150, 40));
    // Both capacitors take their height from the width as well, so they stay round whatever the
    // area's proportions.
    p.drawEllipse(QRectF(area.left() + area.width() * 0.74, area.top() + area.height() * 0.62,
                         area.width() * 0.06, area.width() * 0.06));
    p.drawEllipse(QRectF(area.left() + area.width() * 0.84, area.top() + area.height() * 0.62,
                         area.width() * 0.06, area.width() * 0.06));

    // The pin row along the lower edge.
    p.setPen(Qt::NoPen);
    p.setBrush(kCopper);
    const int pins = 20;
    // The pin row spans 0.07 to 0.93 of the width, the same span as the socket; with 20 pins each
    // pad is half a pitch wide and centred in its slot.
    const qreal pitch = area.width() * 0.86 / pins;
    for (int i = 0; i < pins; ++i) {
        p.drawRect(QRectF(area.left() + area.width() * 0.07 + pitch * i + pitch * 0.25,
                          area.bottom() - area.height() * 0.09, pitch * 0.5, area.height() * 0.07));
    }
}

}  // namespace

QImage AdapterBoardPicture() {
    QImage image = Canvas(kAdapterBoardSize, QColor(236, 236, 232));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The board leaves a margin of 6 to 8 pixels on each side of the 150 × 107 canvas.
    DrawAdapterBoard(p, QRectF(6, 8, 138, 91));
    return image;
}

QImage ProgrammerWithAdapterPicture() {
    QImage image = Canvas(kProgrammerWithAdapterSize, QColor(236, 236, 232));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The serial cable leaving the case on the left.
    QPainterPath cable;
    // The cable is drawn first, so the case drawn next, from x = 30, covers its end.
    cable.moveTo(0, 168);
    cable.cubicTo(18, 168, 14, 150, 34, 150);
    p.setPen(QPen(QColor(60, 60, 60), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    // The case.
    const QRectF box(30, 60, 240, 130);
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, kCaseLight);
    shade.setColorAt(1, kCaseBlue);
    p.setPen(QPen(kCaseBlue.darker(150), 2));
    p.setBrush(shade);
    p.drawRoundedRect(box, 10, 10);

    // Serial connector on the side.
    p.setBrush(QColor(170, 170, 175));
    p.setPen(QPen(QColor(90, 90, 95), 1));
    // The connector is drawn after the case so that it shows across the case's left edge.
    p.drawRoundedRect(QRectF(24, 140, 14, 22), 3, 3);

    // Name plate and the two lamps.
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(240, 240, 245));
    // The name plate and both lamps lie in the band between the socket's bottom (144) and the
    // case's bottom (190).
    p.drawText(QRectF(44, 160, 120, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KV-QOR"));
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(60, 220, 80));
    p.drawEllipse(QPointF(226, 171), 5, 5);
    p.setBrush(QColor(240, 190, 40));
    p.drawEllipse(QPointF(246, 171), 5, 5);

    // The ZIF socket on the case, with its lever.
    const QRectF zif(62, 96, 190, 48);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(40, 40, 44));
    p.drawRoundedRect(zif, 3, 3);
    p.setPen(QPen(QColor(200, 200, 205), 3, Qt::SolidLine, Qt::RoundCap));
    // The lever goes from the socket's lower right corner up past its top, to (262, 74).
    p.drawLine(QPointF(zif.right() - 4, zif.bottom() - 6), QPointF(zif.right() + 10, zif.top() - 22));

    // The adapter standing in the socket.
    p.setPen(QPen(QColor(170, 170, 170), 2));
    // The adapter's legs are drawn before the board, whose bottom edge at y = 96 covers their
    // upper ends, and reach down to 104, into the socket that starts at 96.
    for (int i = 0; i < 10; ++i) {
        const qreal x = 78 + i * 16;
        p.drawLine(QPointF(x, 92), QPointF(x, 104));
    }
    // The board is drawn last, so it lies in front of the case's upper edge at y = 60.
    DrawAdapterBoard(p, QRectF(58, 8, 196, 88));
    return image;
}

QImage AboutPicture() {
    QImage image = Canvas(kAboutPictureSize, QColor(236, 236, 232));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A socket with a chip in it, seen from above.
    p.setPen(QPen(kBoardEdge, 1.5));
    p.setBrush(kBoardGreen);
    p.drawRoundedRect(QRectF(4, 4, 88, 88), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(kSocketGrey);
    p.drawRect(QRectF(14, 22, 68, 52));
    DrawDip(p, QRectF(20, 30, 56, 36), 8, kChipBlack, QStringLiteral("QOR"));
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(230, 230, 210));
    // The text goes into the band below the grey socket, which ends at y = 74.
    p.drawText(QRectF(4, 76, 88, 14), Qt::AlignCenter, QStringLiteral("V3.01"));
    return image;
}

}  // namespace kvqor::app
