#include "platform/PictureBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {

namespace {

// Dynamic property of a child control holding its exact position in user units.
constexpr char kUnitPositionProperty[] = "tessmarUnitPosition";

// Rows of the horizontal hatch, counted in image pixels so that neighbouring figures share them.
constexpr int kHatchSpacing = 8;

// Inverting an RGB32 pixel flips its colour bytes and keeps the (opaque) alpha byte.
constexpr QRgb kInvertMask = 0x00ffffffu;
constexpr QRgb kOpaque = 0xff000000u;

// Pixel coordinates are clamped to this far beyond any picture before integer arithmetic, so
// absurd unit values cannot overflow; anything this far out is off the picture anyway.
constexpr double kCoordinateLimit = 1.0e9;

// Largest circle radius drawn, in pixels. Any picture lies deep inside a circle this big, and
// its square still keeps enough precision to tell the ring from the inside.
constexpr double kRadiusLimit = 1.0e15;

// Largest pen accepted; wider pens would only cover the whole picture.
constexpr int kMaxDrawWidth = 32767;

double clampCoordinate(double value) {
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// The nearest pixel to a fractional pixel position; pixel centres sit on whole numbers.
double nearestPixel(double value) {
    return std::floor(clampCoordinate(value) + 0.5);
}

int toInt(double value) {
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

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

// The pixels of one figure on an RGB32 image, row by row. Only the rows and columns inside the
// image are visited, so the work follows the figure's clipped bounding box.
class Rasteriser {
  public:
    Rasteriser(QImage& image, DrawMode mode, FillStyle fill, QRgb pen, QRgb fillColour)
        : image_(image),
          mode_(mode),
          hatch_(fill == FillStyle::HorizontalLine),
          pen_(pen | kOpaque),
          fill_(fillColour | kOpaque) {}

    // Rows from top to bottom (inclusive, fractional allowed), each described by rowSpans(y).
    template <typename RowFunction>
    void run(double top, double bottom, RowFunction rowSpans) {
        const double first = std::max(0.0, std::ceil(top));
        const double last = std::min(double(image_.height() - 1), std::floor(bottom));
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
        right = std::min(right, double(image_.width() - 1));
        if (isEmptySpan(left, right)) {
            return;
        }
        const int from = int(left);
        const int to = int(right);
        if (!bits_) {
            // The first pixel written detaches the image from any copy sharing it.
            bits_ = image_.bits();
            stride_ = image_.bytesPerLine();
        }
        auto* row = reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * stride_);
        if (mode_ == DrawMode::Invert) {
            for (int x = from; x <= to; ++x) {
                row[x] ^= kInvertMask;
            }
        } else {
            std::fill(row + from, row + to + 1, colour);
        }
        minX_ = std::min(minX_, from);
        maxX_ = std::max(maxX_, to);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }

    QImage& image_;
    DrawMode mode_;
    bool hatch_;
    QRgb pen_;
    QRgb fill_;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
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

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // The box paints every pixel itself, and its picture stays put when the box grows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    // Moves without a button held are reported too: the preview anchor follows them.
    setMouseTracking(true);
}

void PictureBox::setPicture(const QImage& picture) {
    if (!picture.isNull() && picture.cacheKey() == image_.cacheKey()) {
        // The picture with its drawing becomes the picture layer: no pixel changes.
        picture_ = picture;
        drawn_ = QRect();
        return;
    }
    if (!picture.isNull() && picture.cacheKey() == picture_.cacheKey()) {
        // The layer is set again to what it holds: only what was drawn since needs undoing.
        restoreDrawn();
        return;
    }
    if (picture.isNull() || picture.format() == QImage::Format_RGB32) {
        picture_ = picture;
    } else {
        picture_ = picture.convertToFormat(QImage::Format_RGB32);
    }
    image_ = picture_;
    drawn_ = QRect();
    if (autoSize_ && !picture_.isNull()) {
        resize(picture_.size() + QSize(2 * frameWidth(), 2 * frameWidth()));
    }
    update();
}

void PictureBox::cls() {
    restoreDrawn();
}

void PictureBox::refresh() {
    repaint(contentsRect());
}

void PictureBox::restoreDrawn() {
    const QRect area = drawn_ & image_.rect();
    drawn_ = QRect();
    if (area.isEmpty() || image_.constBits() == picture_.constBits()) {
        return;
    }
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const qsizetype offset = qsizetype(area.left()) * qsizetype(sizeof(QRgb));
    const size_t bytes = size_t(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::memcpy(bits + qsizetype(y) * stride + offset, picture_.constScanLine(y) + offset,
                    bytes);
    }
    updateImageRect(area);
}

void PictureBox::markDrawn(const QRect& imageRect) {
    if (imageRect.isEmpty()) {
        return;
    }
    drawn_ |= imageRect;
    updateImageRect(imageRect);
}

void PictureBox::updateImageRect(const QRect& imageRect) {
    // One pixel of margin covers any rounding between image and widget positions.
    update(imageRect.translated(clientOrigin()).adjusted(-1, -1, 1, 1) & contentsRect());
}

void PictureBox::lineBox(QPointF a, QPointF b) {
    if (image_.isNull()) {
        return;
    }
    const QPointF p = scale_.toPixels(a);
    const QPointF q = scale_.toPixels(b);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
        !std::isfinite(q.y())) {
        return;
    }
    const double x0 = nearestPixel(std::min(p.x(), q.x()));
    const double x1 = nearestPixel(std::max(p.x(), q.x()));
    const double y0 = nearestPixel(std::min(p.y(), q.y()));
    const double y1 = nearestPixel(std::max(p.y(), q.y()));
    // The pen is centred on the outline: of an even width, the extra pixel lies outside.
    const double before = double(drawWidth_ / 2);
    const double after = double(drawWidth_ - 1 - drawWidth_ / 2);
    const RowSpans edgeRow{x0 - before, x1 + after, 1.0, 0.0};
    const RowSpans insideRow{x0 - before, x1 + after, x0 + after + 1.0, x1 - before - 1.0};
    const double insideTop = y0 + after + 1.0;
    const double insideBottom = y1 - before - 1.0;

    Rasteriser raster(image_, drawMode_, fillStyle_, foreColor_, fillColor_);
    raster.run(y0 - before, y1 + after,
               [&](int y) { return (y >= insideTop && y <= insideBottom) ? insideRow : edgeRow; });
    markDrawn(raster.touched());
}

void PictureBox::circle(QPointF centre, double radius) {
    if (image_.isNull() || !(radius > 0.0)) {
        return;
    }
    const QPointF c = scale_.toPixels(centre);
    const double r = radius * scale_.pixelsPerUnitX();
    // Absurd figures (a centre a billion pixels away, a radius whose square loses the pen
    // width) are not drawn at all.
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()) || !std::isfinite(r) ||
        std::abs(c.x()) > kCoordinateLimit || std::abs(c.y()) > kCoordinateLimit ||
        r > kRadiusLimit) {
        return;
    }
    // Pixels whose centres lie within half the pen width of the circle form the pen ring;
    // those nearer the centre form the inside.
    const double outer = r + drawWidth_ / 2.0;
    const double inner = r - drawWidth_ / 2.0;

    Rasteriser raster(image_, drawMode_, fillStyle_, foreColor_, fillColor_);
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
    markDrawn(raster.touched());
}

void PictureBox::paintPicture(const QImage& source, QRectF target) {
    if (image_.isNull() || source.isNull()) {
        return;
    }
    const QPointF p = scale_.toPixels(target.topLeft());
    const QPointF q = scale_.toPixels(target.bottomRight());
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
        !std::isfinite(q.y())) {
        return;
    }
    // The target covers the pixels from the nearest pixel of one corner up to, not including,
    // the nearest pixel of the other; a negative width or height mirrors the source.
    const double left = nearestPixel(std::min(p.x(), q.x()));
    const double right = nearestPixel(std::max(p.x(), q.x()));
    const double top = nearestPixel(std::min(p.y(), q.y()));
    const double bottom = nearestPixel(std::max(p.y(), q.y()));
    if (!(right > left) || !(bottom > top)) {
        return;
    }
    const QRectF whole(left, top, right - left, bottom - top);
    const QRectF visible = whole & QRectF(image_.rect());
    if (visible.isEmpty()) {
        return;
    }
    // Only the part of the source that lands on the picture is scaled.
    const QImage oriented = source.mirrored(q.x() < p.x(), q.y() < p.y());
    const double sx = oriented.width() / whole.width();
    const double sy = oriented.height() / whole.height();
    const QRectF from((visible.left() - whole.left()) * sx, (visible.top() - whole.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(visible, oriented, from);
    }
    markDrawn(visible.toAlignedRect() & image_.rect());
}

void PictureBox::setDrawWidth(int pixels) {
    drawWidth_ = std::clamp(pixels, 1, kMaxDrawWidth);
}

void PictureBox::setFillColor(QRgb colour) {
    fillColor_ = colour;
}

QPoint PictureBox::clientOrigin() const {
    return contentsRect().topLeft();
}

QPoint PictureBox::unitsToWidget(QPointF units) const {
    const QPointF pixels = scale_.toPixels(units);
    const QPoint origin = clientOrigin();
    const double x = std::isfinite(pixels.x()) ? nearestPixel(pixels.x()) : 0.0;
    const double y = std::isfinite(pixels.y()) ? nearestPixel(pixels.y()) : 0.0;
    return {toInt(x + origin.x()), toInt(y + origin.y())};
}

QPointF PictureBox::widgetToUnits(QPointF widgetPixels) const {
    return scale_.toUnits(widgetPixels - QPointF(clientOrigin()));
}

void PictureBox::placeChild(QWidget* child, QPointF units) {
    if (!child) {
        return;
    }
    if (child->parentWidget() != this) {
        const bool shown = !child->isHidden();
        child->setParent(this);
        child->setVisible(shown);
    }
    child->setProperty(kUnitPositionProperty, units);
    child->move(unitsToWidget(units));
}

QPointF PictureBox::childPosition(const QWidget* child) {
    if (!child) {
        return {};
    }
    const QVariant stored = child->property(kUnitPositionProperty);
    if (stored.isValid()) {
        return stored.toPointF();
    }
    if (const auto* box = qobject_cast<const PictureBox*>(child->parentWidget())) {
        return box->widgetToUnits(child->pos());
    }
    return child->pos();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect client = contentsRect();
    const QRegion region = event->region();
    const QColor background = palette().color(backgroundRole());

    const QRegion border = region - client;
    if (!border.isEmpty()) {
        for (const QRect& part : border) {
            painter.fillRect(part, background);
        }
        drawFrame(&painter);
    }
    const QRegion inside = region & client;
    const QRect picture =
        image_.isNull() ? QRect() : QRect(client.topLeft(), image_.size()) & client;
    const QRegion shown = inside & picture;
    for (const QRect& part : shown) {
        painter.drawImage(part.topLeft(), image_, part.translated(-client.topLeft()));
    }
    for (const QRect& part : inside - shown) {
        painter.fillRect(part, background);
    }
}

platform::MapPoint PictureBox::eventUnits(const QMouseEvent* event) const {
    const QPointF units = widgetToUnits(event->position());
    return {float(units.x()), float(units.y())};
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    held_ |= event->button();
    watchWindow(true);
    Q_EMIT mouseDown(event->button(), eventUnits(event));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click event takes the place of the second press: report it as the press it is.
    held_ |= event->button();
    watchWindow(true);
    Q_EMIT mouseDown(event->button(), eventUnits(event));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMove(event->buttons(), eventUnits(event));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    held_ &= ~event->button();
    if (held_ == Qt::NoButton) {
        watchWindow(false);
    }
    Q_EMIT mouseUp(event->button(), eventUnits(event));
}

void PictureBox::loseRelease() {
    if (held_ == Qt::NoButton) {
        return;
    }
    held_ = Qt::NoButton;
    watchWindow(false);
    Q_EMIT releaseLost();
}

void PictureBox::watchWindow(bool on) {
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
        watchedWindow_ = nullptr;
    }
    if (on && window() != this) {
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

namespace {

// Events after which a button pressed on the box is never released there.
bool losesTheRelease(QEvent::Type type) {
    switch (type) {
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
        case QEvent::UngrabMouse:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool PictureBox::event(QEvent* event) {
    if (losesTheRelease(event->type())) {
        loseRelease();
    }
    return QFrame::event(event);
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && losesTheRelease(event->type())) {
        loseRelease();
    }
    return QFrame::eventFilter(watched, event);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // With static contents only newly exposed pixels are repainted, but the border moves with
    // the size: repaint where it was and where it is now.
    const QRect client = contentsRect();
    const QMargins margins(client.left(), client.top(), width() - 1 - client.right(),
                           height() - 1 - client.bottom());
    QRegion borders;
    for (const QSize& size : {event->oldSize(), event->size()}) {
        if (size.isValid()) {
            const QRect all(QPoint(), size);
            borders += QRegion(all) - QRegion(all.marginsRemoved(margins));
        }
    }
    update(borders);
}

}  // namespace platform
