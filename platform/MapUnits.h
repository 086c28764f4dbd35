#pragma once

#include <QPointF>

namespace platform {

// A point in map units, as the mouse reports it and the database stores it: single-precision
// numbers, kept so from the mouse event to the stored row and back.
struct MapPoint {
    float x = 0;
    float y = 0;

    QPointF toPointF() const { return {double(x), double(y)}; }
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

// The map's coordinate system: the top-left corner of the picture's client area is the point
// (left, top), and one unit spans a fixed number of twips (15 twips to a pixel). Units never
// change with the size of the picture, so a bigger picture simply shows more of them, and a
// mark stored in these units lands on the same pixel of the map whatever the window.
struct UserScale {
    double left = 13.0;
    double top = 38.0;
    double twipsPerUnitX = 14.40441;
    double twipsPerUnitY = 14.60848;

    double pixelsPerUnitX() const { return twipsPerUnitX / 15.0; }
    double pixelsPerUnitY() const { return twipsPerUnitY / 15.0; }
    // Pixel position (fractional) of a point in units, from the picture's top-left corner, and
    // back.
    QPointF toPixels(QPointF units) const {
        return {(units.x() - left) * pixelsPerUnitX(), (units.y() - top) * pixelsPerUnitY()};
    }
    QPointF toUnits(QPointF pixels) const {
        return {pixels.x() / pixelsPerUnitX() + left, pixels.y() / pixelsPerUnitY() + top};
    }
};

}  // namespace platform
