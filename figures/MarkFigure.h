#pragma once

#include "mapdb/Mark.h"
#include "platform/MapUnits.h"

#include <QFont>
#include <QPointF>

#include <cstdint>
#include <optional>

namespace platform {
class PictureDocument;
}

// A mark's figure and labels as they are drawn on a map picture, by the window and by the
// export alike: the figure's shape and pen, and the one rule for where a stored mark's labels
// stand.
namespace figures {

// The pens figures are drawn with: a square's outline is 1 pixel wide, a circle's ring 50.
inline constexpr int kSquarePen = 1;
inline constexpr int kCirclePen = 50;
// A circle's preview sets the hatch colour to blue (0x00BBGGRR), which later figures keep.
inline constexpr std::uint32_t kCircleFill = 0xFF0000;

// A mark's figure in picture units: a square with start and end as opposite corners, or a
// circle around start with the radius in horizontal units.
struct Figure {
    mapdb::Shape shape = mapdb::Shape::None;
    QPointF start;
    QPointF end;
    double radius = 0;
};

// The figure a drag shows from the anchor to the pointer; a circle's radius is the horizontal
// distance between them.
Figure previewFigure(mapdb::Shape shape, platform::MapPoint anchor, platform::MapPoint pointer);

// The figure of a stored mark as it is drawn again. Its start X is drawn as stored; its start Y
// and its end point are rounded to whole units (halfway to even), and so is a circle's radius,
// the horizontal distance from X to the rounded end X. Nothing when a rounding fails.
std::optional<Figure> storedFigure(const mapdb::CheckedMark& mark);

enum class Pen {
    ByShape,  // set the pen width for the shape first
    AsItIs,   // draw with the picture's pen as it is
};

// Draws a figure with the picture's pen (invert mode, hatch fill). A figure of no shape draws
// nothing.
void drawFigure(platform::PictureDocument& picture, const Figure& figure, Pen pen);

// Where a stored mark's labels stand when its map is drawn again: right of its start point,
// the item label 5 units across at the height its figure is drawn at, the area label 20 units
// under it.
inline constexpr double kLabelOffsetX = 5;
inline constexpr double kAreaLabelOffsetY = 20;
struct LabelPlaces {
    QPointF item;
    QPointF area;
};
LabelPlaces labelPlaces(const mapdb::CheckedMark& mark, const Figure& figure);

// The font of the window, and of the labels on its picture.
inline constexpr const char* kFontFamily = "Liberation Sans Narrow";
inline constexpr int kFontPixelSize = 11;
QFont labelFont();

}  // namespace figures
