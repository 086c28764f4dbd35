// The tiles of a picture document's changes and drawing, and how they are composed with its
// picture.

#include "platform/TiledPicture.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr int kTilePixels = TiledPicture::kTile * TiledPicture::kTile;
constexpr qsizetype kTileStride = TiledPicture::kTile * qsizetype(sizeof(QRgb));

QImage tileImage(const QRgb* pixels) {
    return QImage(reinterpret_cast<const uchar*>(pixels), TiledPicture::kTile, TiledPicture::kTile,
                  kTileStride, QImage::Format_RGB32);
}

}  // namespace

void TiledPicture::Tiles::reset(std::size_t count) {
    pixels.clear();
    pixels.resize(count);
    kept.clear();
}

void TiledPicture::setBase(const QImage& base) {
    base_ = base;
    area_ = base.size();
    changes_.reset(std::size_t(columns()) * std::size_t(rows()));
    drawing_.reset(std::size_t(columns()) * std::size_t(rows()));
}

QRect TiledPicture::tileRect(int index) const {
    const int column = index % columns();
    const int row = index / columns();
    return QRect(column * kTile, row * kTile, kTile, kTile) & QRect(QPoint(), area_);
}

void TiledPicture::grow(QSize area, QRgb background) {
    const QSize wanted = area.expandedTo(area_);
    if (wanted == area_) {
        return;
    }
    background_ = background;
    const QSize oldArea = area_;
    const int oldColumns = columns();
    area_ = wanted;
    for (Tiles* tiles : {&changes_, &drawing_}) {
        Tiles grown;
        grown.reset(std::size_t(columns()) * std::size_t(rows()));
        for (int old : tiles->kept) {
            const int column = old % oldColumns;
            const int row = old / oldColumns;
            const int index = row * columns() + column;
            std::unique_ptr<QRgb[]>& tile = grown.pixels[std::size_t(index)];
            tile = std::move(tiles->pixels[std::size_t(old)]);
            grown.kept.push_back(index);
            // What the tile now covers beyond the old area is the background.
            const QRect was =
                QRect(column * kTile, row * kTile, kTile, kTile) & QRect(QPoint(), oldArea);
            const QRect now = tileRect(index);
            for (int y = now.top(); y <= now.bottom(); ++y) {
                QRgb* line = tile.get() + (y - now.top()) * kTile;
                const int from = y <= was.bottom() ? was.right() + 1 : now.left();
                std::fill(line + (from - now.left()), line + (now.right() + 1 - now.left()),
                          background_);
            }
        }
        *tiles = std::move(grown);
    }
}

void TiledPicture::fillFromBase(const QRect& rect, QRgb* into, int intoStride) const {
    const QRect inBase = rect & base_.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QRgb* line = into + qsizetype(y - rect.top()) * intoStride;
        if (y >= inBase.top() && y <= inBase.bottom() && !inBase.isEmpty()) {
            const auto* source = reinterpret_cast<const QRgb*>(base_.constScanLine(y));
            std::fill(line, line + (inBase.left() - rect.left()), background_);
            std::memcpy(line + (inBase.left() - rect.left()), source + inBase.left(),
                        std::size_t(inBase.width()) * sizeof(QRgb));
            std::fill(line + (inBase.right() + 1 - rect.left()), line + rect.width(), background_);
        } else {
            std::fill(line, line + rect.width(), background_);
        }
    }
}

void TiledPicture::fillFromLayer(int index, QRgb* into) const {
    if (const QRgb* changed = changes_.pixels[std::size_t(index)].get()) {
        std::memcpy(into, changed, std::size_t(kTilePixels) * sizeof(QRgb));
        return;
    }
    fillFromBase(tileRect(index), into, kTile);
}

const QRgb* TiledPicture::shownTile(int index, bool withDrawing) const {
    if (withDrawing) {
        if (const QRgb* drawn = drawing_.pixels[std::size_t(index)].get()) {
            return drawn;
        }
    }
    return changes_.pixels[std::size_t(index)].get();
}

QRgb* TiledPicture::drawingPixels(int x, int y, int* count) {
    const int index = (y / kTile) * columns() + x / kTile;
    std::unique_ptr<QRgb[]>& tile = drawing_.pixels[std::size_t(index)];
    if (!tile) {
        tile = std::make_unique<QRgb[]>(std::size_t(kTilePixels));
        fillFromLayer(index, tile.get());
        drawing_.kept.push_back(index);
    }
    *count = std::min(kTile - x % kTile, area_.width() - x);
    return tile.get() + (y % kTile) * kTile + x % kTile;
}

void TiledPicture::drawImage(const QImage& patch, QPoint at) {
    const QRect target = QRect(at, patch.size()) & QRect(QPoint(), area_);
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(patch.constScanLine(y - at.y()));
        for (int x = target.left(); x <= target.right();) {
            int count = 0;
            QRgb* pixels = drawingPixels(x, y, &count);
            count = std::min(count, target.right() + 1 - x);
            std::memcpy(pixels, source + (x - at.x()), std::size_t(count) * sizeof(QRgb));
            x += count;
        }
    }
}

void TiledPicture::paste(QImage& image, bool withDrawing, QPoint offset) const {
    // image shows the area from offset on; only kept tiles differ from the picture.
    const QRect shown = QRect(offset, image.size()) & QRect(QPoint(), area_);
    for (const Tiles* tiles : {&changes_, &drawing_}) {
        if (tiles == &drawing_ && !withDrawing) {
            break;
        }
        for (int index : tiles->kept) {
            const QRect part = tileRect(index) & shown;
            if (part.isEmpty()) {
                continue;
            }
            const QRgb* pixels = tiles->pixels[std::size_t(index)].get();
            const QRect tile = tileRect(index);
            for (int y = part.top(); y <= part.bottom(); ++y) {
                std::memcpy(reinterpret_cast<QRgb*>(image.scanLine(y - offset.y())) +
                                (part.left() - offset.x()),
                            pixels + (y - tile.top()) * kTile + (part.left() - tile.left()),
                            std::size_t(part.width()) * sizeof(QRgb));
            }
        }
    }
}

QImage TiledPicture::compositeOf(const QRect& rect) const {
    QImage out(rect.size(), QImage::Format_RGB32);
    if (out.isNull()) {
        return out;
    }
    fillFromBase(rect, reinterpret_cast<QRgb*>(out.bits()), int(out.bytesPerLine() / 4));
    paste(out, true, rect.topLeft());
    return out;
}

QImage TiledPicture::layer(QSize size) const {
    if (!hasChanges() && size == base_.size()) {
        return base_;
    }
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull()) {
        return out;
    }
    fillFromBase(QRect(QPoint(), size), reinterpret_cast<QRgb*>(out.bits()),
                 int(out.bytesPerLine() / 4));
    paste(out, false, QPoint());
    return out;
}

QImage TiledPicture::composite() const {
    if (!hasChanges() && !hasDrawing() && area_ == base_.size()) {
        return base_;
    }
    return compositeOf(QRect(QPoint(), area_));
}

QImage TiledPicture::takeComposite() {
    QImage out;
    if (area_ == base_.size()) {
        out = std::move(base_);
        paste(out, true, QPoint());
    } else {
        out = composite();
    }
    setBase(QImage());
    return out;
}

void TiledPicture::dropDrawing(const std::function<void(const QRect&)>& dropped) {
    for (int index : drawing_.kept) {
        drawing_.pixels[std::size_t(index)].reset();
        dropped(tileRect(index));
    }
    drawing_.kept.clear();
}

void TiledPicture::commitDrawing() {
    for (int index : drawing_.kept) {
        std::unique_ptr<QRgb[]>& changed = changes_.pixels[std::size_t(index)];
        if (!changed) {
            changes_.kept.push_back(index);
        }
        changed = std::move(drawing_.pixels[std::size_t(index)]);
    }
    drawing_.kept.clear();
}

void TiledPicture::paint(QPainter& painter, QPoint origin, const QRect& rect) const {
    const QRect wanted = rect & QRect(QPoint(), area_);
    if (wanted.isEmpty()) {
        return;
    }
    // The picture first, then the tiles that differ from it.
    const QRect inBase = wanted & base_.rect();
    if (!inBase.isEmpty()) {
        painter.drawImage(origin + inBase.topLeft(), base_, inBase);
    }
    for (const QRect& beyond : QRegion(wanted) - QRegion(inBase)) {
        painter.fillRect(beyond.translated(origin), QColor::fromRgb(background_));
    }
    if (!hasChanges() && !hasDrawing()) {
        return;
    }
    for (int row = wanted.top() / kTile; row <= wanted.bottom() / kTile; ++row) {
        for (int column = wanted.left() / kTile; column <= wanted.right() / kTile; ++column) {
            const int index = row * columns() + column;
            const QRgb* pixels = shownTile(index, true);
            if (!pixels) {
                continue;
            }
            const QRect tile = tileRect(index);
            const QRect part = tile & wanted;
            painter.drawImage(origin + part.topLeft(), tileImage(pixels),
                              part.translated(-tile.topLeft()));
        }
    }
}

}  // namespace platform
