#include "shell/PointerShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace shell {

namespace {

constexpr int kPointerSize = 32;

QPixmap blankPointerImage() {
    QPixmap pixmap(kPointerSize, kPointerSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A hand pointing up with the index finger, its tip at pixel (12, 1): white with a black
// outline, so it shows on dark and light pictures alike.
void drawHand(QPainter& painter) {
    const QPolygonF outline{{10.5, 3.0},  {11.0, 1.5},  {12.0, 1.0},  {13.0, 1.5},  {13.5, 3.0},
                            {13.5, 11.0}, {16.0, 10.0}, {18.0, 11.0}, {18.5, 12.0}, {20.5, 11.0},
                            {23.0, 12.0}, {24.0, 14.0}, {24.0, 22.0}, {22.0, 27.0}, {21.0, 30.0},
                            {11.0, 30.0}, {10.0, 27.0}, {6.0, 21.0},  {4.0, 18.0},  {4.0, 16.0},
                            {6.0, 15.0},  {8.5, 17.5},  {10.5, 19.0}};
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::white);
    painter.drawPolygon(outline);
    // Knuckles of the folded fingers.
    painter.drawLine(QPointF(18.5, 12.0), QPointF(18.5, 16.0));
    painter.drawLine(QPointF(21.0, 12.0), QPointF(21.0, 16.0));
    // The tip pixel is the hot spot: keep it solid.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRect(QRectF(11.0, 1.0, 2.0, 1.0));
}

QPixmap handImage() {
    QPixmap pixmap = blankPointerImage();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawHand(painter);
    return pixmap;
}

}  // namespace

QCursor changeDataPointer() {
    QPixmap pixmap = handImage();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 0, 0), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(15.5, 22.0), 4.5, 4.5);
    painter.end();
    return QCursor(pixmap, 12, 1);
}

QCursor handPointer() {
    return QCursor(handImage(), 12, 1);
}

QCursor zoomPointer() {
    QPixmap pixmap = blankPointerImage();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shaft from lower left to upper right through the centre, with a head at each end.
    const QPointF lowerLeft(5.0, 27.0);
    const QPointF upperRight(27.0, 5.0);
    QPainterPath arrow;
    arrow.moveTo(lowerLeft + QPointF(4.0, -4.0));
    arrow.lineTo(upperRight + QPointF(-4.0, 4.0));
    const QPolygonF upperHead{upperRight, upperRight + QPointF(-9.0, 0.0),
                              upperRight + QPointF(0.0, 9.0)};
    const QPolygonF lowerHead{lowerLeft, lowerLeft + QPointF(9.0, 0.0),
                              lowerLeft + QPointF(0.0, -9.0)};
    // A white rim first, then the black arrow over it.
    for (const auto& [colour, width] :
         {std::pair{QColor(Qt::white), 5.0}, {QColor(Qt::black), 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(colour);
        painter.drawPath(arrow);
        painter.drawPolygon(upperHead);
        painter.drawPolygon(lowerHead);
    }
    painter.end();
    return QCursor(pixmap, 16, 16);
}

}  // namespace shell
