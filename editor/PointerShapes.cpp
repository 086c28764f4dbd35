#include "editor/PointerShapes.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace editor {

namespace {

constexpr int kPointerSize = 32;

QPixmap blankPointerImage() {
    QPixmap pixmap(kPointerSize, kPointerSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QCursor leftRightPointer() {
    QPixmap pixmap = blankPointerImage();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A shaft along row 4 with a head at each end, yellow with a black outline so it shows on
    // the window's blue and on the buttons alike.
    const QPolygonF arrow{{0.5, 4.5},  {5.5, 0.5},  {5.5, 2.5},  {13.5, 2.5}, {13.5, 0.5},
                          {18.5, 4.5}, {13.5, 8.5}, {13.5, 6.5}, {5.5, 6.5},  {5.5, 8.5}};
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(QColor(255, 255, 0));
    painter.drawPolygon(arrow);
    painter.end();
    return QCursor(pixmap, 9, 4);
}

QCursor hourglassPointer() {
    QPixmap pixmap = blankPointerImage();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two glass bulbs meeting at the waist (11, 15), between a top and a bottom plate.
    const QPolygonF glass{{4.5, 4.5},   {17.5, 4.5},  {17.5, 7.5},  {12.5, 14.0},
                          {12.5, 16.0}, {17.5, 22.5}, {17.5, 25.5}, {4.5, 25.5},
                          {4.5, 22.5},  {9.5, 16.0},  {9.5, 14.0},  {4.5, 7.5}};
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::white);
    painter.drawPolygon(glass);
    // Sand: what is left above, and the heap below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 160, 60));
    painter.drawPolygon(QPolygonF{{7.0, 8.5}, {15.0, 8.5}, {11.0, 13.5}});
    painter.drawPolygon(QPolygonF{{6.0, 24.5}, {16.0, 24.5}, {11.0, 19.5}});
    // The plates.
    painter.setBrush(Qt::black);
    painter.drawRect(QRectF(2.0, 2.0, 18.0, 2.5));
    painter.drawRect(QRectF(2.0, 25.5, 18.0, 2.5));
    painter.end();
    return QCursor(pixmap, 11, 15);
}

}  // namespace editor
