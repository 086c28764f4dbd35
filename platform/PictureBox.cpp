#include "platform/PictureBox.h"

#include "platform/TiledPicture.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QStaticText>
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

// How many different label texts are kept laid out for drawing.
constexpr qsizetype kLaidOutTexts = 512;

// How many rectangles drawn since the layer was set are remembered for repainting them alone
// when the drawing is taken back.
constexpr std::size_t kDrawnRectsRemembered = 64;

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

// The pixels of one figure on the drawing of a picture, row by row. Only the rows and columns
// inside the picture are visited, so the work follows the figure's clipped bounding box.
class Rasteriser {
  public:
    Rasteriser(TiledPicture& picture, DrawMode mode, FillStyle fill, QRgb pen, QRgb fillColour)
        : picture_(picture),
          mode_(mode),
          hatch_(fill == FillStyle::HorizontalLine),
          pen_(pen | kOpaque),
          fill_(fillColour | kOpaque) {}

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
        for (int x = from; x <= to;) {
            int count = 0;
            QRgb* pixels = picture_.drawingPixels(x, y, &count);
            count = std::min(count, to + 1 - x);
            if (mode_ == DrawMode::Invert) {
                for (int i = 0; i < count; ++i) {
                    pixels[i] ^= kInvertMask;
                }
            } else {
                std::fill(pixels, pixels + count, colour);
            }
            x += count;
        }
        minX_ = std::min(minX_, from);
        maxX_ = std::max(maxX_, to);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }

    TiledPicture& picture_;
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

}  // namespace

struct PictureSnapshot::State {
    PictureBox* source = nullptr;  // the box that can still give the pixels back
    quint64 generation = 0;        // the source's pixels when the snapshot was taken
    QImage image;                  // the pixels, once the source could not keep them
};

QImage PictureSnapshot::image() const {
    if (!state_ || !state_->source) {
        return state_ ? state_->image : QImage();
    }
    const PictureBox& source = *state_->source;
    if (state_->generation == source.generation_) {
        return source.pic_.composite();
    }
    // Otherwise the source's layer is this snapshot, with something drawn over it.
    return source.pic_.layer(source.pic_.area());
}

bool PictureSnapshot::hasOwnPixels() const {
    return state_ && !state_->source;
}

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), itemRoot_(new QObject(this)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // The box paints every pixel itself, and its picture stays put when the box grows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    // Moves without a button held are reported too: the preview anchor follows them.
    setMouseTracking(true);
}

PictureBox::~PictureBox() {
    keepSnapshots(Change::Everything);
    // The items leave the cell grid while it is still there.
    delete itemRoot_;
    itemRoot_ = nullptr;
}

void PictureBox::keepSnapshots(Change change) {
    const std::shared_ptr<PictureSnapshot::State> layer = layerIs_.lock();
    std::erase_if(snapshots_, [](const auto& weak) { return weak.expired(); });
    for (const std::weak_ptr<PictureSnapshot::State>& weak : snapshots_) {
        const std::shared_ptr<PictureSnapshot::State> snapshot = weak.lock();
        if (!snapshot || snapshot->source != this) {
            continue;
        }
        const bool isImage = snapshot->generation == generation_;
        const bool isLayer = snapshot == layer;
        bool lost = true;
        switch (change) {
            case Change::Pixels:
                lost = isImage && !isLayer;
                break;
            case Change::LayerBecomesImage:
                lost = isLayer && !isImage;
                break;
            case Change::Everything:
                break;
        }
        if (!lost) {
            continue;
        }
        // The snapshot gets pixels of its own (the picture itself, shared, where nothing was
        // drawn over it).
        snapshot->image = isImage ? pic_.composite() : pic_.layer(pic_.area());
        snapshot->source = nullptr;
    }
}

QImage PictureBox::picture() const {
    return pic_.layer(layerSize_);
}

void PictureBox::coverClientArea() {
    if (!autoSize_ || pic_.isNull()) {
        return;
    }
    const QSize wanted = pic_.area().expandedTo(contentsRect().size());
    if (wanted == pic_.area()) {
        return;
    }
    keepSnapshots(Change::Everything);
    // The new part shows the background, as the box showed it there before; it belongs to the
    // picture layer.
    pic_.grow(wanted, palette().color(backgroundRole()).rgb() | kOpaque);
    layerIs_.reset();
    ++generation_;
}

PictureSnapshot PictureBox::takeSnapshot() {
    coverClientArea();
    // A snapshot of the image as it is already exists when nothing changed since.
    for (const std::weak_ptr<PictureSnapshot::State>& weak : snapshots_) {
        const std::shared_ptr<PictureSnapshot::State> snapshot = weak.lock();
        if (snapshot && snapshot->source == this && snapshot->generation == generation_) {
            return PictureSnapshot(snapshot);
        }
    }
    auto state = std::make_shared<PictureSnapshot::State>();
    state->source = this;
    state->generation = generation_;
    std::erase_if(snapshots_, [](const auto& weak) { return weak.expired(); });
    snapshots_.push_back(state);
    // With nothing drawn, the layer is what the snapshot shows.
    if (!pic_.hasDrawing()) {
        layerIs_ = state;
    }
    return PictureSnapshot(state);
}

void PictureBox::commitDrawing() {
    keepSnapshots(Change::LayerBecomesImage);
    pic_.commitDrawing();
    drawnRects_.clear();
    layerSize_ = pic_.area();
}

void PictureBox::setPicture(const PictureSnapshot& snapshot) {
    const std::shared_ptr<PictureSnapshot::State>& state = snapshot.state_;
    if (state && state->source == this) {
        if (layerIs_.lock() == state) {
            restoreDrawn();  // only what was drawn since goes
            layerSize_ = pic_.area();
            return;
        }
        if (state->generation == generation_) {
            // The picture with its drawing becomes the picture layer: no pixel changes.
            commitDrawing();
            layerIs_ = state;
            return;
        }
    }
    setPicture(snapshot.image());
}

void PictureBox::holdSnapshot(PictureSnapshot snapshot) {
    setPicture(QImage());
    held_ = std::move(snapshot);
}

void PictureBox::setPicture(const QImage& picture) {
    held_ = {};
    if (!picture.isNull() && picture.cacheKey() == pic_.composite().cacheKey()) {
        // The picture with its drawing (nothing drawn on it) becomes the picture layer.
        commitDrawing();
        layerIs_.reset();
        for (const std::weak_ptr<PictureSnapshot::State>& weak : snapshots_) {
            const std::shared_ptr<PictureSnapshot::State> snapshot = weak.lock();
            if (snapshot && snapshot->source == this && snapshot->generation == generation_) {
                layerIs_ = snapshot;
            }
        }
        return;
    }
    keepSnapshots(Change::Everything);
    if (picture.isNull() || picture.format() == QImage::Format_RGB32) {
        pic_.setBase(picture);
    } else {
        pic_.setBase(picture.convertToFormat(QImage::Format_RGB32));
    }
    layerSize_ = pic_.area();
    drawnRects_.clear();
    layerIs_.reset();
    ++generation_;
    if (autoSize_ && !pic_.isNull()) {
        resize(pic_.area() + QSize(2 * frameWidth(), 2 * frameWidth()));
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
    if (!pic_.hasDrawing()) {
        return;
    }
    keepSnapshots(Change::Pixels);
    // Only what was drawn needs repainting; after very many figures, their tiles do.
    QRect tiles;
    pic_.dropDrawing([&tiles](const QRect& tile) { tiles |= tile; });
    if (drawnRects_.size() <= kDrawnRectsRemembered) {
        for (const QRect& rect : drawnRects_) {
            updateImageRect(rect);
        }
    } else {
        updateImageRect(tiles);
    }
    drawnRects_.clear();
    ++generation_;
}

void PictureBox::pixelsChanged(const QRect& imageRect) {
    if (imageRect.isEmpty()) {
        return;
    }
    if (drawnRects_.size() <= kDrawnRectsRemembered) {
        drawnRects_.push_back(imageRect);
    }
    ++generation_;
    updateImageRect(imageRect);
}

void PictureBox::updateImageRect(const QRect& imageRect) {
    // One pixel of margin covers any rounding between image and widget positions.
    update(imageRect.translated(clientOrigin()).adjusted(-1, -1, 1, 1) & contentsRect());
}

void PictureBox::lineBox(QPointF a, QPointF b) {
    if (pic_.isNull()) {
        return;
    }
    coverClientArea();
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

    keepSnapshots(Change::Pixels);
    Rasteriser raster(pic_, drawMode_, fillStyle_, foreColor_, fillColor_);
    raster.run(y0 - before, y1 + after,
               [&](int y) { return (y >= insideTop && y <= insideBottom) ? insideRow : edgeRow; });
    pixelsChanged(raster.touched());
}

void PictureBox::circle(QPointF centre, double radius) {
    if (pic_.isNull() || !(radius > 0.0)) {
        return;
    }
    coverClientArea();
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

    keepSnapshots(Change::Pixels);
    Rasteriser raster(pic_, drawMode_, fillStyle_, foreColor_, fillColor_);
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
    pixelsChanged(raster.touched());
}

void PictureBox::paintPicture(const QImage& source, QRectF target) {
    if (pic_.isNull() || source.isNull()) {
        return;
    }
    coverClientArea();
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
    const QRectF visible = whole & QRectF(QRect(QPoint(), pic_.area()));
    if (visible.isEmpty()) {
        return;
    }
    // Only the part of the source that lands on the picture is scaled.
    const QImage oriented = source.mirrored(q.x() < p.x(), q.y() < p.y());
    const double sx = oriented.width() / whole.width();
    const double sy = oriented.height() / whole.height();
    const QRectF from((visible.left() - whole.left()) * sx, (visible.top() - whole.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
    const QRect changed = visible.toAlignedRect() & QRect(QPoint(), pic_.area());
    keepSnapshots(Change::Pixels);
    // The stretched copy goes onto what shows there now, then into the drawing.
    QImage patch = pic_.compositeOf(changed);
    {
        QPainter painter(&patch);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(visible.translated(-QPointF(changed.topLeft())), oriented, from);
    }
    pic_.drawImage(patch, changed.topLeft());
    pixelsChanged(changed);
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
    const QRect picture = pic_.isNull() ? QRect() : QRect(client.topLeft(), pic_.area()) & client;
    const QRegion shown = inside & picture;
    for (const QRect& part : shown) {
        pic_.paint(painter, client.topLeft(), part.translated(-client.topLeft()));
    }
    for (const QRect& part : inside - shown) {
        painter.fillRect(part, background);
    }
    if (itemCount_ > 0) {
        painter.setClipRegion(inside);
        paintItems(painter, inside);
    }
}

platform::MapPoint PictureBox::eventUnits(const QMouseEvent* event) const {
    const QPointF units = widgetToUnits(event->position());
    return {float(units.x()), float(units.y())};
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    // A text box on the picture takes the keyboard, as one of its own would.
    if (PictureItem* item = itemAt(event->position().toPoint());
        item && item->kind() == PictureItem::Kind::TextBox) {
        item->setFocus();
        return;
    }
    pressed_ |= event->button();
    watchWindow(true);
    Q_EMIT mouseDown(event->button(), eventUnits(event));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click event takes the place of the second press: report it as the press it is.
    if (PictureItem* item = itemAt(event->position().toPoint());
        item && item->kind() == PictureItem::Kind::TextBox) {
        item->setFocus();
        return;
    }
    pressed_ |= event->button();
    watchWindow(true);
    Q_EMIT mouseDown(event->button(), eventUnits(event));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMove(event->buttons(), eventUnits(event));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (!(pressed_ & event->button())) {
        return;  // pressed elsewhere (on a text box of the picture)
    }
    pressed_ &= ~event->button();
    if (pressed_ == Qt::NoButton) {
        watchWindow(false);
    }
    Q_EMIT mouseUp(event->button(), eventUnits(event));
}

void PictureBox::loseRelease() {
    if (pressed_ == Qt::NoButton) {
        return;
    }
    pressed_ = Qt::NoButton;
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

void PictureBox::setScale(const UserScale& scale) {
    scale_ = scale;
    layOutAllItems();
}

void PictureBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        texts_.clear();
        layOutAllItems();
    }
}

const QStaticText& PictureBox::laidOutText(const QString& text) const {
    // Marks' labels repeat a few captions many times: each is laid out once and drawn as
    // often as it shows.
    auto found = texts_.find(text);
    if (found == texts_.end()) {
        if (texts_.size() >= kLaidOutTexts) {
            texts_.clear();
        }
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), font());
        found = texts_.insert(text, laidOut);
    }
    return found.value();
}

// --- items

namespace {

// Items are found through a grid of square cells of this many pixels.
constexpr int kCellPixels = 64;

quint64 cellKey(int column, int row) {
    return (quint64(quint32(column)) << 32) | quint64(quint32(row));
}

// The cells a widget rectangle touches, as a range of columns and rows.
struct CellRange {
    int left, top, right, bottom;
};

CellRange cellsOf(const QRect& rect) {
    auto cell = [](int pixel) {
        return pixel >= 0 ? pixel / kCellPixels : -((-pixel - 1) / kCellPixels) - 1;
    };
    return {cell(rect.left()), cell(rect.top()), cell(rect.right()), cell(rect.bottom())};
}

// Text boxes leave their text this far from their edges.
constexpr int kTextMargin = 2;

}  // namespace

PictureItem* PictureBox::addItem(PictureItem::Kind kind, const QString& name) {
    auto* item = new PictureItem(this, kind, name, nextOrder_++, itemRoot_);
    ++itemCount_;
    layOut(item);
    return item;
}

QList<PictureItem*> PictureBox::items() const {
    QList<PictureItem*> all = itemRoot_->findChildren<PictureItem*>(Qt::FindDirectChildrenOnly);
    std::sort(all.begin(), all.end(),
              [](const PictureItem* a, const PictureItem* b) { return a->order() < b->order(); });
    return all;
}

PictureItem* PictureBox::itemAt(QPoint widgetPixel) const {
    const CellRange range = cellsOf(QRect(widgetPixel, QSize(1, 1)));
    const auto cell = cells_.find(cellKey(range.left, range.top));
    if (cell == cells_.end()) {
        return nullptr;
    }
    PictureItem* top = nullptr;
    for (PictureItem* item : cell->second) {
        if (item->rect_.contains(widgetPixel) && (!top || item->order_ > top->order_)) {
            top = item;
        }
    }
    return top;
}

void PictureBox::index(PictureItem* item, bool add) {
    if (!item->visible_ || item->rect_.isEmpty()) {
        return;
    }
    const CellRange range = cellsOf(item->rect_);
    for (int column = range.left; column <= range.right; ++column) {
        for (int row = range.top; row <= range.bottom; ++row) {
            const quint64 key = cellKey(column, row);
            if (add) {
                cells_[key].push_back(item);
                continue;
            }
            const auto cell = cells_.find(key);
            if (cell == cells_.end()) {
                continue;
            }
            std::vector<PictureItem*>& list = cell->second;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
            if (list.empty()) {
                cells_.erase(cell);
            }
        }
    }
}

void PictureBox::layOut(PictureItem* item) {
    const QRect before = item->visible_ ? item->rect_ : QRect();
    index(item, false);
    const QPoint at = unitsToWidget(item->position_);
    if (item->kind_ == PictureItem::Kind::Label) {
        // Sized to its text, as a label that fits itself to its caption.
        item->rect_ = QRect(at, fontMetrics().size(0, item->text_));
    } else {
        const double width = item->size_.width() * scale_.pixelsPerUnitX();
        const double height = item->size_.height() * scale_.pixelsPerUnitY();
        item->rect_ = QRect(at, QSize(std::max(1, int(std::lround(std::clamp(width, 0.0, 1e6)))),
                                      std::max(1, int(std::lround(std::clamp(height, 0.0, 1e6))))));
    }
    index(item, true);
    update(before);
    if (item->visible_) {
        update(item->rect_);
    }
    if (item == focusItem_ && editor_) {
        focusOn(item);  // the editor follows its item
    }
}

void PictureBox::layOutAllItems() {
    if (itemCount_ == 0) {
        return;
    }
    for (PictureItem* item : items()) {
        layOut(item);
    }
}

void PictureBox::forget(PictureItem* item) {
    Q_EMIT itemGone(item->name_);
    index(item, false);
    if (item->visible_) {
        update(item->rect_);
    }
    if (item == focusItem_.data()) {
        focusItem_ = nullptr;
        if (editor_) {
            editor_->hide();
        }
    }
    --itemCount_;
}

void PictureBox::focusOn(PictureItem* item) {
    if (!item || item->box_ != this) {
        return;
    }
    if (!editor_) {
        editor_ = new QLineEdit(this);
        editor_->setAcceptDrops(false);  // a dropped picture is for the window to open
        editor_->setObjectName(QStringLiteral("pictureItemEditor"));
        // What is typed goes into the item the editor stands in for.
        connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (focusItem_) {
                focusItem_->text_ = text;
            }
        });
    }
    if (focusItem_ && focusItem_ != item) {
        update(focusItem_->rect_);
    }
    focusItem_ = item;
    editor_->setFrame(item->border_);
    editor_->setAlignment(item->alignment_);
    QPalette colours = editor_->palette();
    colours.setColor(QPalette::Base, item->background_);
    editor_->setPalette(colours);
    // Under a window's style sheet a line edit takes its colours from a sheet, not from its
    // palette: the editor's own sheet gives it the item's background and border.
    editor_->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: %1; border: %2; padding: 0px; }")
            .arg(item->background_.name(),
                 item->border_
                     ? QStringLiteral("1px solid %1").arg(palette().color(QPalette::Dark).name())
                     : QStringLiteral("none")));
    editor_->setGeometry(item->rect_);
    if (editor_->text() != item->text_) {
        editor_->setText(item->text_);
    }
    editor_->setVisible(item->visible_);
    editor_->raise();
    editor_->setFocus(Qt::OtherFocusReason);
}

void PictureBox::paintItems(QPainter& painter, const QRegion& region) {
    ++paintPass_;
    std::vector<PictureItem*> found;
    for (const QRect& rect : region) {
        const CellRange range = cellsOf(rect);
        for (int column = range.left; column <= range.right; ++column) {
            for (int row = range.top; row <= range.bottom; ++row) {
                const auto cell = cells_.find(cellKey(column, row));
                if (cell == cells_.end()) {
                    continue;
                }
                for (PictureItem* item : cell->second) {
                    if (item->paintPass_ != paintPass_ && item->rect_.intersects(rect)) {
                        item->paintPass_ = paintPass_;
                        found.push_back(item);
                    }
                }
            }
        }
    }
    // Later items lie over earlier ones.
    std::sort(found.begin(), found.end(),
              [](const PictureItem* a, const PictureItem* b) { return a->order_ < b->order_; });
    for (const PictureItem* item : found) {
        paintItem(painter, *item);
    }
}

void PictureBox::paintItem(QPainter& painter, const PictureItem& item) const {
    if (item.kind_ == PictureItem::Kind::Label) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawStaticText(item.rect_.topLeft(), laidOutText(item.text_));
        return;
    }
    if (&item == focusItem_.data() && editor_ && editor_->isVisible()) {
        return;  // the editor shows it
    }
    painter.fillRect(item.rect_, item.background_);
    QRect text = item.rect_;
    if (item.border_) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(item.rect_.adjusted(0, 0, -1, -1));
        text.adjust(1, 1, -1, -1);
    }
    painter.save();
    painter.setClipRect(text, Qt::IntersectClip);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(text.adjusted(kTextMargin, 0, -kTextMargin, 0),
                     int(item.alignment_) | Qt::TextSingleLine, item.text_);
    painter.restore();
}

}  // namespace platform
