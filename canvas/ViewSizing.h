#pragma once

#include <QSize>
#include <QSizeF>

namespace platform {
class PictureBox;
}

namespace canvas {

// The three sizes of the map view under the list columns: Zoom (Command12), Resize (Command2)
// and UnZoom (Command1).
enum class ViewSize { Zoom, Resize, UnZoom };

struct ViewSizing {
    bool clearsFirst;  // the drawing is dropped before the box is sized
    QSize box;         // the picture box's width and height, in the main window's pixels
    QSizeF paint;      // the stretched picture's width and height, in picture units
};

// What each button does to the view.
ViewSizing viewSizing(ViewSize size);

// Sizes the map picture box and paints its picture layer stretched onto its drawing, from the
// picture units' corner (0, 0): with the units' origin at (13, 38), the first 13 units across
// and 38 units down of the stretched picture fall outside the box. The box does not move; its
// units, its labels and the stored marks stay as they are. A mark placed on the stretched view
// is stored where it stands on the picture itself (see PictureDocument::stretch), so it is drawn
// on the same place when the map is opened again at its own size. A zoomed view goes back to
// 1:1 first.
void sizeView(platform::PictureBox& picture1, ViewSize size);

}  // namespace canvas
