// The pixel-exact rasteriser: a figure is drawn row by row as spans of pen and fill, written
// straight into the tiles of a picture's drawing.

#include "platform/Rasteriser.h"

#include "platform/TiledPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Rows of the horizontal hatch, counted in image pixels so that neighbouring figures share them.
constexpr int kHatchSpacing = 8;

constexpr QRgb kOpaque = 0xff000000u;

// Pixel coordinates are clamped to this far beyond any picture before integer arithmetic, so
// absurd unit values cannot overflow; anything this far out is off the picture anyway.
constexpr double kCoordinateLimit = 1.0e9;

// Largest circle radius drawn, in pixels. Any picture lies deep inside a circle this big, and
// its square still keeps enough precision to tell the ring from the inside.
constexpr double kRadiusLimit = 1.0e15;

// One image row of a figure: the pen covers [outerLeft, outerRight] except
// [innerLeft, innerRight], which is the figure's inside. A span with left > right (or a NaN
// end) is empty. All ends are whole numbers held in doubles, possibly far off the image.
struct RowSpans {
    double outerLeft;
    double outerRight;
    double innerLeft;
    double innerRight;
};

bool isEmptySpan(double left, double right) {
    return !(left <= right);
}

// The pixels of one figure on the drawing of a picture, row by row. Only the rows and columns
// inside the picture are visited, so the work follows the figure's clipped bounding box.
class Rasteriser {
  public:
    Rasteriser(TiledPicture& picture, const Pen& pen, const BeforeWriting& beforeWriting)
        : picture_(picture),
          beforeWriting_(beforeWriting),
          mode_(pen.mode),
          hatch_(pen.fillStyle == FillStyle::HorizontalLine),
          pen_(pen.foreColor | kOpaque),
          fill_(pen.fillColor | kOpaque) {}

    // Rows from top to bottom (inclusive, fractional allowed), each described by rowSpans(y).
    template <typename RowFunction>
    void run(double top, double bottom, RowFunction rowSpans) {
        const double first = std::max(0.0, std::ceil(top));
        const double last = std::min(double(picture_.area().height() - 1), std::floor(bottom));
        if (!(first <= last)) {
            return;
        }
        for (int y = int(first); y <= int(last); ++y) {
            const RowSpans spans = rowSpans(y);
            if (isEmptySpan(spans.outerLeft, spans.outerRight)) {
                continue;
            }
            double innerLeft = std::max(spans.innerLeft, spans.outerLeft);
            double innerRight = std::min(spans.innerRight, spans.outerRight);
            if (isEmptySpan(innerLeft, innerRight)) {
                span(y, spans.outerLeft, spans.outerRight, pen_);
                continue;
            }
            span(y, spans.outerLeft, innerLeft - 1.0, pen_);
            span(y, innerRight + 1.0, spans.outerRight, pen_);
            if (hatch_ && y % kHatchSpacing == 0) {
                span(y, innerLeft, innerRight, fill_);
            }
        }
    }

    // Image pixels that were changed; empty if the figure missed the image.
    QRect touched() const {
        return maxX_ < 0 ? QRect() : QRect(QPoint(minX_, minY_), QPoint(maxX_, maxY_));
    }

  private:
    void span(int y, double left, double right, QRgb colour) {
        left = std::max(left, 0.0);
        right = std::min(right, double(picture_.area().width() - 1));
        if (isEmptySpan(left, right)) {
            return;
        }
        const int from = int(left);
        const int to = int(right);
        if (maxX_ < 0 && beforeWriting_) {
            beforeWriting_();
        }
        if (mode_ == DrawMode::Invert) {
            picture_.invertDrawing(y, from, to);
        } else {
            for (int x = from; x <= to;) {
                int count = 0;
                QRgb* pixels = picture_.drawingPixels(x, y, &count);
                count = std::min(count, to + 1 - x);
                std::fill(pixels, pixels + count, colour);
                x += count;
            }
        }
        minX_ = std::min(minX_, from);
        maxX_ = std::max(maxX_, to);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }

    TiledPicture& picture_;
    const BeforeWriting& beforeWriting_;
    DrawMode mode_;
    bool hatch_;
    QRgb pen_;
    QRgb fill_;
    int minX_ = std::numeric_limits<int>::max();
    int maxX_ = -1;
    int minY_ = std::numeric_limits<int>::max();
    int maxY_ = -1;
};

// Half of the chord of a circle of radius `radius` at vertical distance dy from its centre;
// negative when the row misses the circle.
double halfChord(double radius, double dy) {
    if (!(radius > 0.0)) {
        return -1.0;
    }
    const double squared = radius * radius - dy * dy;
    return squared > 0.0 ? std::sqrt(squared) : -1.0;
}

bool isFinite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

double nearestPixel(double value) {
    return std::floor(std::clamp(value, -kCoordinateLimit, kCoordinateLimit) + 0.5);
}

int nearestPixelInt(double value) {
    return std::isfinite(value) ? int(nearestPixel(value)) : 0;
}

QRect rasteriseBox(TiledPicture& picture, const Pen& pen, QPointF p, QPointF q,
                   const BeforeWriting& beforeWriting) {
    if (picture.isNull() || !isFinite(p) || !isFinite(q)) {
        return {};
    }
    const double x0 = nearestPixel(std::min(p.x(), q.x()));
    const double x1 = nearestPixel(std::max(p.x(), q.x()));
    const double y0 = nearestPixel(std::min(p.y(), q.y()));
    const double y1 = nearestPixel(std::max(p.y(), q.y()));
    const double before = double(pen.width / 2);
    const double after = double(pen.width - 1 - pen.width / 2);
    const RowSpans edgeRow{x0 - before, x1 + after, 1.0, 0.0};
    const RowSpans insideRow{x0 - before, x1 + after, x0 + after + 1.0, x1 - before - 1.0};
    const double insideTop = y0 + after + 1.0;
    const double insideBottom = y1 - before - 1.0;

    Rasteriser raster(picture, pen, beforeWriting);
    raster.run(y0 - before, y1 + after,
               [&](int y) { return (y >= insideTop && y <= insideBottom) ? insideRow : edgeRow; });
    return raster.touched();
}

QRect rasteriseCircle(TiledPicture& picture, const Pen& pen, QPointF c, double r,
                      const BeforeWriting& beforeWriting) {
    if (picture.isNull() || !(r > 0.0) || !isFinite(c) || !std::isfinite(r) ||
        std::abs(c.x()) > kCoordinateLimit || std::abs(c.y()) > kCoordinateLimit ||
        r > kRadiusLimit) {
        return {};
    }
    const double outer = r + pen.width / 2.0;
    const double inner = r - pen.width / 2.0;

    Rasteriser raster(picture, pen, beforeWriting);
    raster.run(c.y() - outer, c.y() + outer, [&](int y) {
        const double dy = y - c.y();
        const double outerHalf = halfChord(outer, dy);
        if (outerHalf < 0.0) {
            return RowSpans{1.0, 0.0, 1.0, 0.0};
        }
        RowSpans spans{std::floor(c.x() - outerHalf) + 1.0, std::ceil(c.x() + outerHalf) - 1.0, 1.0,
                       0.0};
        const double innerHalf = halfChord(inner, dy);
        if (innerHalf >= 0.0) {
            spans.innerLeft = std::floor(c.x() - innerHalf) + 1.0;
            spans.innerRight = std::ceil(c.x() + innerHalf) - 1.0;
        }
        return spans;
    });
    return raster.touched();
}

}  // namespace platform
