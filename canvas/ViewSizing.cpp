#include "canvas/ViewSizing.h"

#include "platform/PictureBox.h"

#include <QRectF>

namespace canvas {

ViewSizing viewSizing(ViewSize size) {
    // The sizes are kept from the original layout (its twips divided by 15): the map's size in
    // pixels, and the size in map units the whole picture is stretched to (larger than the
    // map for Zoom and Resize, so part of the picture falls outside it, as it always did).
    switch (size) {
        case ViewSize::Zoom:
            return {false, QSize(767, 608), QSizeF(797, 638)};
        case ViewSize::Resize:
            return {false, QSize(700, 500), QSizeF(730, 520)};
        case ViewSize::UnZoom:
            return {true, QSize(400, 430), QSizeF(400, 430)};
    }
    return {false, QSize(), QSizeF()};
}

void sizeView(platform::PictureBox& picture1, ViewSize size) {
    const ViewSizing sizing = viewSizing(size);
    platform::PictureDocument& picture = picture1.document();
    // The sizes and the stretch are those of the view at 1:1.
    picture1.setZoom(platform::ViewZoom());
    if (sizing.clearsFirst) {
        picture.cls();
    }
    picture1.resize(sizing.box);
    picture.paintPictureStretched(QRectF(QPointF(0, 0), sizing.paint));
}

}  // namespace canvas
