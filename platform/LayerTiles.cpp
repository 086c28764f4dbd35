/*
 * Saves blocks of a picture's pixels before something is drawn over them, and writes them back
 * later. reset() sets the size first; keep() then copies blocks before each drawing, restore()
 * returns and drops them, and paste() writes them while still holding them. An index stands in
 * kept_ once, exactly when its entry in tiles_ is allocated, so both must change together. Pixels
 * are copied as raw QRgb values, so images need four bytes a pixel and at least the size set here.
 */
#include "platform/LayerTiles.h"

#include <algorithm>
#include <cstring>

namespace platform {

void LayerTiles::reset(QSize imageSize) {
    if (imageSize != size_) {
        size_ = imageSize;
        // Rounds up so a partial tile at the edge counts: a width of 130 gives (130 + 63) / 64 = 3
        // columns, the last 2 pixels wide.
        columns_ = (size_.width() + kTile - 1) / kTile;
        const int rows = (size_.height() + kTile - 1) / kTile;
        tiles_.clear();
        tiles_.resize(std::size_t(std::max(0, columns_)) * std::size_t(std::max(0, rows)));
    } else {
        // At an unchanged size the table stays and only the kept entries are freed, so the cost
        // follows what was drawn, not the picture's size.
        for (int index : kept_) {
            tiles_[std::size_t(index)].reset();
        }
    }
    kept_.clear();
}

QRect LayerTiles::tileRect(int index) const {
    return tileRect(index, columns_, size_);
}

// Takes the layout as arguments so grow() can ask about the old one; columns must not be 0. With 3
// columns and a size of 130 by 150, index 7 is column 1, row 2: it starts at (64, 128) and is cut
// to 64 by 22.
QRect LayerTiles::tileRect(int index, int columns, QSize size) const {
    const int column = index % columns;
    const int row = index / columns;
    return QRect(column * kTile, row * kTile, kTile, kTile) & QRect(QPoint(), size);
}

void LayerTiles::grow(QSize imageSize, const QImage& image) {
    if (kept_.empty()) {
        reset(imageSize);
        return;
    }
    const QSize oldSize = size_;
    const int oldColumns = columns_;
    std::vector<std::unique_ptr<QRgb[]>> oldTiles = std::move(tiles_);
    std::vector<int> oldKept = std::move(kept_);
    size_ = imageSize;
    columns_ = (size_.width() + kTile - 1) / kTile;
    const int rows = (size_.height() + kTile - 1) / kTile;
    tiles_.clear();
    tiles_.resize(std::size_t(columns_) * std::size_t(rows));
    kept_.clear();
    const qsizetype tileStride = kTile * qsizetype(sizeof(QRgb));
    for (int oldIndex : oldKept) {
        // An index depends on the column count, so it is worked out anew: going from 3 to 4
        // columns, index 5 (row 1, column 2) becomes 6. This needs a size that shrinks in neither
        // direction.
        const int index = (oldIndex / oldColumns) * columns_ + oldIndex % oldColumns;
        std::unique_ptr<QRgb[]>& tile = tiles_[std::size_t(index)];
        tile = std::move(oldTiles[std::size_t(oldIndex)]);
        kept_.push_back(index);
        const QRect was = tileRect(oldIndex, oldColumns, oldSize);
        const QRect now = tileRect(index);
        // The part of the tile beyond the old edge: right of it, then below it.
        for (const QRect& added :
             {QRect(QPoint(was.right() + 1, now.top()), now.bottomRight()),
              QRect(QPoint(now.left(), was.bottom() + 1), QPoint(was.right(), now.bottom()))}) {
            // When the width goes from 130 to 200, the tile at x 128 gains 130 to 191. The strip
            // below stops at the old right edge, so the corner is copied once. A side that did not
            // grow gives an empty strip.
            const QRect part = added & now;
            if (part.isEmpty()) {
                continue;
            }
            copyRows(part, image.constScanLine(part.top()), image.bytesPerLine(), part.left(),
                     reinterpret_cast<uchar*>(tile.get()) +
                         qsizetype(part.top() - now.top()) * tileStride,
                     tileStride, part.left() - now.left());
        }
    }
}

// Strides are in bytes but the X offsets in pixels, and only the rectangle's size is used. Rows go
// one by one because a tile's row and an image's row differ in length.
void LayerTiles::copyRows(const QRect& rect, const uchar* from, qsizetype fromStride,
                          qsizetype fromX, uchar* to, qsizetype toStride, qsizetype toX) const {
    const size_t bytes = size_t(rect.width()) * sizeof(QRgb);
    for (int y = 0; y < rect.height(); ++y) {
        std::memcpy(to + qsizetype(y) * toStride + toX * qsizetype(sizeof(QRgb)),
                    from + qsizetype(y) * fromStride + fromX * qsizetype(sizeof(QRgb)), bytes);
    }
}

void LayerTiles::keep(const QImage& image, const QRect& rect) {
    const QRect wanted = rect & QRect(QPoint(), size_);
    if (wanted.isEmpty()) {
        return;
    }
    const qsizetype tileStride = kTile * qsizetype(sizeof(QRgb));
    // QRect's right and bottom are the last pixels inside, hence <=: x from 60 to 70 touches
    // columns 0 and 1.
    for (int row = wanted.top() / kTile; row <= wanted.bottom() / kTile; ++row) {
        for (int column = wanted.left() / kTile; column <= wanted.right() / kTile; ++column) {
            const int index = row * columns_ + column;
            std::unique_ptr<QRgb[]>& tile = tiles_[std::size_t(index)];
            // A kept tile holds the pixels from before the first drawing; copying again would save
            // drawn pixels as the layer's.
            if (tile) {
                continue;
            }
            // Full size even at the picture's edge, so grow() can add pixels without a new buffer.
            tile = std::make_unique<QRgb[]>(std::size_t(kTile) * kTile);
            const QRect area = tileRect(index);
            copyRows(area, image.constScanLine(area.top()), image.bytesPerLine(), area.left(),
                     reinterpret_cast<uchar*>(tile.get()), tileStride, 0);
            kept_.push_back(index);
        }
    }
}

void LayerTiles::restore(QImage& image, const std::function<void(const QRect&)>& changed) {
    if (kept_.empty()) {
        return;
    }
    // Fetched once for the whole loop, so changed() must not make image move to another buffer,
    // nor call anything that alters kept_.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype tileStride = kTile * qsizetype(sizeof(QRgb));
    for (int index : kept_) {
        const QRect area = tileRect(index);
        copyRows(area, reinterpret_cast<const uchar*>(tiles_[std::size_t(index)].get()), tileStride,
                 0, bits + qsizetype(area.top()) * stride, stride, area.left());
        tiles_[std::size_t(index)].reset();
        changed(area);
    }
    kept_.clear();
}

void LayerTiles::paste(QImage& image) const {
    // bits() first gives image a buffer of its own if it shares one, so the picture it was copied
    // from keeps its drawing.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype tileStride = kTile * qsizetype(sizeof(QRgb));
    for (int index : kept_) {
        const QRect area = tileRect(index);
        copyRows(area, reinterpret_cast<const uchar*>(tiles_[std::size_t(index)].get()), tileStride,
                 0, bits + qsizetype(area.top()) * stride, stride, area.left());
    }
}

}  // namespace platform
