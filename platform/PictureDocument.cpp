// The picture document: its layers and their snapshots, its drawing calls in user units, and
// its painting.

#include "platform/PictureDocument.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// How many rectangles drawn since the layer was set are remembered for repainting them alone
// when the drawing is taken back.
constexpr std::size_t kDrawnRectsRemembered = 64;

constexpr QRgb kOpaque = 0xff000000u;

}  // namespace

struct PictureSnapshot::State {
    PictureDocument* source = nullptr;  // the document that can still give the pixels back
    quint64 generation = 0;             // the source's pixels when the snapshot was taken
    QImage image;                       // the pixels, once the source could not keep them
};

QImage PictureSnapshot::image() const {
    if (!state_ || !state_->source) {
        return state_ ? state_->image : QImage();
    }
    const PictureDocument& source = *state_->source;
    if (state_->generation == source.generation_) {
        return source.pic_.composite();
    }
    // Otherwise the source's layer is this snapshot, with something drawn over it.
    return source.pic_.layer(source.pic_.area());
}

bool PictureSnapshot::hasOwnPixels() const {
    return state_ && !state_->source;
}

PictureDocument::PictureDocument(QObject* parent)
    : QObject(parent), items_(new PictureItems(this)) {
    connect(items_, &PictureItems::changed, this, &PictureDocument::changed);
}

PictureDocument::~PictureDocument() {
    keepSnapshots(Change::Everything);
    // The items go while the document they lie on is still whole.
    delete items_;
    items_ = nullptr;
}

void PictureDocument::keepSnapshots(Change change) {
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

QImage PictureDocument::picture() const {
    return pic_.layer(layerSize_);
}

void PictureDocument::growToCover() {
    if (!cover_ || pic_.isNull()) {
        return;
    }
    const Cover cover = cover_();
    const QSize wanted = pic_.area().expandedTo(cover.area);
    if (wanted == pic_.area()) {
        return;
    }
    keepSnapshots(Change::Everything);
    // The new part shows the background, as a view showed it there before; it belongs to the
    // picture layer.
    pic_.grow(wanted, cover.background | kOpaque);
    layerIs_.reset();
    ++generation_;
}

PictureSnapshot PictureDocument::takeSnapshot() {
    growToCover();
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

void PictureDocument::commitDrawing() {
    keepSnapshots(Change::LayerBecomesImage);
    pic_.commitDrawing();
    drawnRects_.clear();
    layerSize_ = pic_.area();
}

void PictureDocument::setPicture(const PictureSnapshot& snapshot) {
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

void PictureDocument::holdSnapshot(PictureSnapshot snapshot) {
    setPicture(QImage());
    held_ = std::move(snapshot);
}

void PictureDocument::setPicture(const QImage& picture) {
    held_ = {};
    // The image this document hands out while nothing differs from the picture as set is that
    // picture itself, shared (image()); set back, it is told by its cache key, which the
    // copies of one QImage share until one of them is written. Then the picture stays as it
    // is, with no pixel copied, and the snapshots showing it stay valid. Any other image, even
    // one with the same pixels, is a new picture.
    if (!picture.isNull() && pic_.isComposite(picture)) {
        commitDrawing();
        layerIs_.reset();
        for (const std::weak_ptr<PictureSnapshot::State>& weak : snapshots_) {
            const std::shared_ptr<PictureSnapshot::State> snapshot = weak.lock();
            if (snapshot && snapshot->source == this && snapshot->generation == generation_) {
                layerIs_ = snapshot;
            }
        }
        return;  // what the view shows is unchanged, a stretched copy too
    }
    stretch_ = PictureStretch();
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
    Q_EMIT pictureSet();
}

QImage PictureDocument::takeImage() {
    keepSnapshots(Change::Everything);
    held_ = {};
    stretch_ = PictureStretch();
    QImage taken = pic_.takeComposite();
    layerSize_ = QSize(0, 0);
    drawnRects_.clear();
    layerIs_.reset();
    ++generation_;
    Q_EMIT pictureSet();
    return taken;
}

void PictureDocument::cls() {
    restoreDrawn();
    stretch_ = PictureStretch();  // the stretched copy was part of the drawing
}

void PictureDocument::restoreDrawn() {
    if (!pic_.hasDrawing()) {
        return;
    }
    keepSnapshots(Change::Pixels);
    // Only what was drawn needs repainting; after very many figures, their tiles do.
    QRect tiles;
    pic_.dropDrawing([&tiles](const QRect& tile) { tiles |= tile; });
    if (drawnRects_.size() <= kDrawnRectsRemembered) {
        for (const QRect& rect : drawnRects_) {
            Q_EMIT changed(rect);
        }
    } else {
        Q_EMIT changed(tiles);
    }
    drawnRects_.clear();
    ++generation_;
}

void PictureDocument::pixelsChanged(const QRect& pixels) {
    if (pixels.isEmpty()) {
        return;
    }
    if (drawnRects_.size() <= kDrawnRectsRemembered) {
        drawnRects_.push_back(pixels);
    }
    ++generation_;
    Q_EMIT changed(pixels);
}

void PictureDocument::lineBox(QPointF a, QPointF b) {
    if (pic_.isNull()) {
        return;
    }
    growToCover();
    pixelsChanged(rasteriseBox(pic_, pen_, scale_.toPixels(a), scale_.toPixels(b),
                               [this] { keepSnapshots(Change::Pixels); }));
}

void PictureDocument::circle(QPointF centre, double radius) {
    if (pic_.isNull() || !(radius > 0.0)) {
        return;
    }
    growToCover();
    pixelsChanged(rasteriseCircle(pic_, pen_, scale_.toPixels(centre),
                                  radius * scale_.pixelsPerUnitX(),
                                  [this] { keepSnapshots(Change::Pixels); }));
}

std::optional<QRectF> PictureDocument::targetPixels(QRectF target) const {
    const QPointF p = scale_.toPixels(target.topLeft());
    const QPointF q = scale_.toPixels(target.bottomRight());
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
        !std::isfinite(q.y())) {
        return std::nullopt;
    }
    // The target covers the pixels from the nearest pixel of one corner up to, not including,
    // the nearest pixel of the other.
    const double left = nearestPixel(std::min(p.x(), q.x()));
    const double right = nearestPixel(std::max(p.x(), q.x()));
    const double top = nearestPixel(std::min(p.y(), q.y()));
    const double bottom = nearestPixel(std::max(p.y(), q.y()));
    if (!(right > left) || !(bottom > top)) {
        return std::nullopt;
    }
    return QRectF(left, top, right - left, bottom - top);
}

void PictureDocument::paintPictureStretched(QRectF target) {
    if (pic_.isNull()) {
        return;
    }
    const QSize size = layerSize_;
    paintPicture(picture(), target);
    const std::optional<QRectF> shown = targetPixels(target);
    stretch_ = shown && target.width() > 0 && target.height() > 0
                   ? PictureStretch(size, *shown, scale_)
                   : PictureStretch();
}

void PictureDocument::paintPicture(const QImage& source, QRectF target) {
    if (pic_.isNull() || source.isNull()) {
        return;
    }
    growToCover();
    // A negative width or height mirrors the source.
    const std::optional<QRectF> covered = targetPixels(target);
    if (!covered) {
        return;
    }
    const QPointF p = scale_.toPixels(target.topLeft());
    const QPointF q = scale_.toPixels(target.bottomRight());
    const QRectF whole = *covered;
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
    const QRect changedRect = visible.toAlignedRect() & QRect(QPoint(), pic_.area());
    keepSnapshots(Change::Pixels);
    // The stretched copy goes onto what shows there now, then into the drawing.
    QImage patch = pic_.compositeOf(changedRect);
    {
        QPainter painter(&patch);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(visible.translated(-QPointF(changedRect.topLeft())), oriented, from);
    }
    pic_.drawImage(patch, changedRect.topLeft());
    pixelsChanged(changedRect);
}

void PictureDocument::setPen(const Pen& pen) {
    pen_ = pen;
    setDrawWidth(pen.width);
}

void PictureDocument::setDrawWidth(int pixels) {
    pen_.width = std::clamp(pixels, 1, Pen::kMaxWidth);
}

void PictureDocument::setScale(const UserScale& scale) {
    scale_ = scale;
    items_->setScale(scale);
}

void PictureDocument::paint(QPainter& painter, QPoint origin, const QRect& rect) const {
    pic_.paint(painter, origin, rect);
}

QImage PictureDocument::pixels(const QRect& rect) const {
    const QRect inside = rect & QRect(QPoint(), pic_.area());
    return inside.isEmpty() ? QImage() : pic_.compositeOf(inside);
}

}  // namespace platform
