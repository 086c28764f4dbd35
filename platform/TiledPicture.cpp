// The tiles of a picture document's changes and drawing, and how they are composed with its
// picture.

#include "platform/TiledPicture.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr int kTilePixels = TiledPicture::kTile * TiledPicture::kTile;
constexpr qsizetype kTileStride = TiledPicture::kTile * qsizetype(sizeof(QRgb));
static_assert(TiledPicture::kTile == 64, "a tile's row of inverted pixels is one 64-bit word");

// Inverting an RGB32 pixel flips its colour bytes and keeps the (opaque) alpha byte.
constexpr QRgb kInvertMask = 0x00ffffffu;

QImage tileImage(const QRgb* pixels) {
    return QImage(reinterpret_cast<const uchar*>(pixels), TiledPicture::kTile, TiledPicture::kTile,
                  kTileStride, QImage::Format_RGB32);
}

// Bits from..to (inclusive) of a row word.
quint64 bitsOf(int from, int to) {
    return (~quint64(0) >> (63 - to)) & (~quint64(0) << from);
}

// Inverts the pixels of a row whose bits are set; row points at the pixel of column `first`,
// and no bit is set before it. Every column is visited without a branch, so that dense rows
// (a wide pen's ring) cost no more than sparse ones.
void invertRow(QRgb* row, quint64 bits, int first) {
    if (bits == 0) {
        return;
    }
    const int last = 63 - std::countl_zero(bits);
    for (int column = first; column <= last; ++column) {
        row[column - first] ^= kInvertMask & (0u - QRgb((bits >> column) & 1u));
    }
}

void invertTile(QRgb* pixels, const quint64* inverted) {
    for (int y = 0; y < TiledPicture::kTile; ++y) {
        invertRow(pixels + y * TiledPicture::kTile, inverted[y], 0);
    }
}

}  // namespace

void TiledPicture::Tiles::reset(std::size_t count) {
    tiles.clear();
    tiles.resize(count);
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
            Tile& tile = grown.tiles[std::size_t(index)];
            tile = std::move(tiles->tiles[std::size_t(old)]);
            grown.kept.push_back(index);
            if (!tile.pixels) {
                continue;  // nothing was inverted beyond the old area
            }
            // What the tile now covers beyond the old area is the background.
            const QRect was =
                QRect(column * kTile, row * kTile, kTile, kTile) & QRect(QPoint(), oldArea);
            const QRect now = tileRect(index);
            for (int y = now.top(); y <= now.bottom(); ++y) {
                QRgb* line = tile.pixels.get() + (y - now.top()) * kTile;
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
    const Tile& changed = changes_.tiles[std::size_t(index)];
    if (changed.pixels) {
        std::memcpy(into, changed.pixels.get(), std::size_t(kTilePixels) * sizeof(QRgb));
        return;
    }
    fillFromBase(tileRect(index), into, kTile);
    if (changed.inverted) {
        invertTile(into, changed.inverted.get());
    }
}

void TiledPicture::fillShown(int index, QRgb* into) const {
    const Tile& drawn = drawing_.tiles[std::size_t(index)];
    if (drawn.pixels) {
        std::memcpy(into, drawn.pixels.get(), std::size_t(kTilePixels) * sizeof(QRgb));
        return;
    }
    fillFromLayer(index, into);
    if (drawn.inverted) {
        invertTile(into, drawn.inverted.get());
    }
}

QRgb* TiledPicture::drawingTilePixels(int index) {
    Tile& tile = drawing_.tiles[std::size_t(index)];
    if (tile.pixels) {
        return tile.pixels.get();
    }
    if (!tile.inverted) {
        drawing_.kept.push_back(index);
    }
    auto pixels = std::make_unique<QRgb[]>(std::size_t(kTilePixels));
    fillShown(index, pixels.get());  // the layer, with what was inverted on it
    tile.pixels = std::move(pixels);
    tile.inverted.reset();
    return tile.pixels.get();
}

QRgb* TiledPicture::drawingPixels(int x, int y, int* count) {
    QRgb* tile = drawingTilePixels((y / kTile) * columns() + x / kTile);
    *count = std::min(kTile - x % kTile, area_.width() - x);
    return tile + (y % kTile) * kTile + x % kTile;
}

void TiledPicture::invertDrawing(int y, int x0, int x1) {
    const int row = y / kTile;
    for (int x = x0; x <= x1;) {
        const int index = row * columns() + x / kTile;
        const int first = x % kTile;
        const int last = std::min(kTile - 1, first + (x1 - x));
        Tile& tile = drawing_.tiles[std::size_t(index)];
        if (!tile.isKept()) {
            tile.inverted = std::make_unique<quint64[]>(std::size_t(kTile));  // all zero
            drawing_.kept.push_back(index);
        }
        if (tile.inverted) {
            tile.inverted[std::size_t(y % kTile)] ^= bitsOf(first, last);
        } else {
            QRgb* pixels = tile.pixels.get() + (y % kTile) * kTile;
            for (int i = first; i <= last; ++i) {
                pixels[i] ^= kInvertMask;
            }
        }
        x += last - first + 1;
    }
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
    // image shows the area from offset on; only kept tiles differ from the picture. Each level
    // lies over the one below, which is in the image by then.
    const QRect shown = QRect(offset, image.size()) & QRect(QPoint(), area_);
    if (shown.isEmpty()) {
        return;
    }
    const auto pasteTile = [&](const Tile& kept, int index) {
        const QRect tile = tileRect(index);
        const QRect part = tile & shown;
        if (part.isEmpty()) {
            return;
        }
        const int first = part.left() - tile.left();
        const quint64 inPart = bitsOf(first, part.right() - tile.left());
        for (int y = part.top(); y <= part.bottom(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y - offset.y())) +
                         (part.left() - offset.x());
            if (kept.pixels) {
                std::memcpy(line, kept.pixels.get() + (y - tile.top()) * kTile + first,
                            std::size_t(part.width()) * sizeof(QRgb));
            } else {
                invertRow(line, kept.inverted[std::size_t(y - tile.top())] & inPart, first);
            }
        }
    };
    // A small part of a picture with many kept tiles (a view reading a few rows) looks only at
    // the tiles under it.
    const int left = shown.left() / kTile;
    const int right = shown.right() / kTile;
    const int top = shown.top() / kTile;
    const int bottom = shown.bottom() / kTile;
    const std::size_t under = std::size_t(right - left + 1) * std::size_t(bottom - top + 1);
    for (const Tiles* tiles : {&changes_, &drawing_}) {
        if (tiles == &drawing_ && !withDrawing) {
            break;
        }
        if (under < tiles->kept.size()) {
            for (int row = top; row <= bottom; ++row) {
                for (int column = left; column <= right; ++column) {
                    const auto index = std::size_t(row * columns() + column);
                    if (index < tiles->tiles.size() && tiles->tiles[index].isKept()) {
                        pasteTile(tiles->tiles[index], int(index));
                    }
                }
            }
        } else {
            for (const int index : tiles->kept) {
                pasteTile(tiles->tiles[std::size_t(index)], index);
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
        drawing_.tiles[std::size_t(index)] = {};
        dropped(tileRect(index));
    }
    drawing_.kept.clear();
}

void TiledPicture::commitDrawing() {
    for (int index : drawing_.kept) {
        Tile& drawn = drawing_.tiles[std::size_t(index)];
        Tile& changed = changes_.tiles[std::size_t(index)];
        if (!changed.isKept()) {
            changes_.kept.push_back(index);
            changed = std::move(drawn);
        } else if (drawn.pixels) {
            changed = std::move(drawn);
        } else if (changed.inverted) {
            for (int y = 0; y < kTile; ++y) {
                changed.inverted[std::size_t(y)] ^= drawn.inverted[std::size_t(y)];
            }
        } else {
            invertTile(changed.pixels.get(), drawn.inverted.get());
        }
        drawn = {};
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
    std::unique_ptr<QRgb[]> composed;
    for (int row = wanted.top() / kTile; row <= wanted.bottom() / kTile; ++row) {
        for (int column = wanted.left() / kTile; column <= wanted.right() / kTile; ++column) {
            const int index = row * columns() + column;
            const Tile& drawn = drawing_.tiles[std::size_t(index)];
            const Tile& changed = changes_.tiles[std::size_t(index)];
            const QRgb* pixels = drawn.pixels ? drawn.pixels.get() : nullptr;
            if (!pixels && !drawn.inverted) {
                pixels = changed.pixels.get();
                if (!pixels && !changed.inverted) {
                    continue;  // the picture shows there as it is
                }
            }
            if (!pixels) {
                if (!composed) {
                    composed = std::make_unique<QRgb[]>(std::size_t(kTilePixels));
                }
                fillShown(index, composed.get());
                pixels = composed.get();
            }
            const QRect tile = tileRect(index);
            const QRect part = tile & wanted;
            painter.drawImage(origin + part.topLeft(), tileImage(pixels),
                              part.translated(-tile.topLeft()));
        }
    }
}

}  // namespace platform
