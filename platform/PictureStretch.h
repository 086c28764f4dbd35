#pragma once

#include "platform/MapUnits.h"

#include <QRectF>
#include <QSize>

namespace platform {

// A stretched copy of the picture shown over the picture itself (as Zoom, Resize and UnZoom
// paint one): the picture's pixels from (0, 0) to its size stand on the rectangle `shown` of
// picture pixels. A point of the view then stands on another point of the picture. With no
// stretch, every point stands on itself.
class PictureStretch {
  public:
    PictureStretch() = default;
    PictureStretch(QSize picture, QRectF shown, UserScale scale)
        : picture_(picture), shown_(shown), scale_(scale) {}

    bool isNone() const { return picture_.isEmpty() || shown_.isEmpty(); }
    // The point of the picture itself (in its units) that the view shows at a point (in the
    // same units).
    MapPoint toPicture(MapPoint shown) const {
        if (isNone()) {
            return shown;
        }
        const QPointF at = scale_.toPixels(shown.toPointF());
        const QPointF source((at.x() - shown_.left()) * picture_.width() / shown_.width(),
                             (at.y() - shown_.top()) * picture_.height() / shown_.height());
        const QPointF units = scale_.toUnits(source);
        return {float(units.x()), float(units.y())};
    }

  private:
    QSize picture_;
    QRectF shown_;
    UserScale scale_;
};

}  // namespace platform
