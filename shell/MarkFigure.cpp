/*
 * Works out a mark's figure from its two points and draws it. A preview uses the points as they
 * are, while a stored mark is rounded first; both give a Figure that drawFigure can take. The
 * radius is the horizontal distance alone, so a circle ignores the end point's y.
 */
#include "shell/MarkFigure.h"

#include "platform/Convert.h"
#include "platform/PictureBox.h"

#include <cmath>

namespace shell {

Figure previewFigure(mapdb::Shape shape, platform::MapPoint anchor, platform::MapPoint pointer) {
    return {shape, anchor.toPointF(), pointer.toPointF(),
            std::abs(double(anchor.x) - double(pointer.x))};
}

std::optional<Figure> storedFigure(const mapdb::CheckedMark& mark) {
    const auto y = platform::roundHalfEven(double(mark.start.y));
    const auto x2 = platform::roundHalfEven(double(mark.end.x));
    const auto y2 = platform::roundHalfEven(double(mark.end.y));
    // One coordinate that cannot be rounded means no figure at all.
    if (!y || !x2 || !y2) {
        return std::nullopt;
    }
    // Start x stays unrounded: from 10.25 to 14.6, the end becomes 15, the distance 4.75 and the
    // radius 5.
    const auto radius = platform::roundHalfEven(std::abs(double(mark.start.x) - double(*x2)));
    return Figure{mark.shape, QPointF(double(mark.start.x), double(*y)),
                  QPointF(double(*x2), double(*y2)), double(radius.value_or(0))};
}

void drawFigure(platform::PictureBox& box, const Figure& figure, Pen pen) {
    switch (figure.shape) {
        case mapdb::Shape::Square:
            // With another pen, the box keeps the draw width it already has.
            if (pen == Pen::ByShape) {
                box.setDrawWidth(kSquarePen);
            }
            box.lineBox(figure.start, figure.end);
            break;
        case mapdb::Shape::Circle:
            if (pen == Pen::ByShape) {
                box.setDrawWidth(kCirclePen);
            }
            box.circle(figure.start, figure.radius);
            break;
        case mapdb::Shape::None:
            break;
    }
}

}  // namespace shell
