// Figures and label places of marks.

#include "figures/MarkFigure.h"

#include "platform/Convert.h"
#include "platform/PictureDocument.h"

#include <cmath>

namespace figures {

Figure previewFigure(mapdb::Shape shape, platform::MapPoint anchor, platform::MapPoint pointer) {
    // Only the movement across counts: from x 100 to x 70 the radius is 30, however far the
    // pointer moved up or down.
    return {shape, anchor.toPointF(), pointer.toPointF(),
            std::abs(double(anchor.x) - double(pointer.x))};
}

std::optional<Figure> storedFigure(const mapdb::CheckedMark& mark) {
    const auto y = platform::roundHalfEven(double(mark.start.y));
    const auto x2 = platform::roundHalfEven(double(mark.end.x));
    const auto y2 = platform::roundHalfEven(double(mark.end.y));
    if (!y || !x2 || !y2) {
        return std::nullopt;
    }
    // The end X is rounded before the distance is taken: from 10.25 to 20.75, the end becomes 21,
    // the distance 10.75 and the radius 11, where the unrounded end would give 10. A radius that
    // cannot be rounded becomes 0 and the figure is still returned.
    const auto radius = platform::roundHalfEven(std::abs(double(mark.start.x) - double(*x2)));
    return Figure{mark.shape, QPointF(double(mark.start.x), double(*y)),
                  QPointF(double(*x2), double(*y2)), double(radius.value_or(0))};
}

void drawFigure(platform::PictureDocument& picture, const Figure& figure, Pen pen) {
    switch (figure.shape) {
        case mapdb::Shape::Square:
            if (pen == Pen::ByShape) {
                picture.setDrawWidth(kSquarePen);
            }
            picture.lineBox(figure.start, figure.end);
            break;
        case mapdb::Shape::Circle:
            if (pen == Pen::ByShape) {
                picture.setDrawWidth(kCirclePen);
            }
            picture.circle(figure.start, figure.radius);
            break;
        case mapdb::Shape::None:
            break;
    }
}

LabelPlaces labelPlaces(const mapdb::CheckedMark& mark, const Figure& figure) {
    // X comes from the mark and Y from the figure, whose Y is already rounded: a start of (100,
    // 50.5) puts the labels at (105, 50) and (105, 70).
    const double x = double(mark.start.x) + kLabelOffsetX;
    const double y = figure.start.y();
    return {QPointF(x, y), QPointF(x, y + kAreaLabelOffsetY)};
}

QFont labelFont() {
    QFont font(QString::fromLatin1(kFontFamily));
    // A size in pixels keeps the text the same height whatever the device's resolution.
    font.setPixelSize(kFontPixelSize);
    return font;
}

}  // namespace figures
