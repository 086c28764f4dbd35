// The items of a picture document: their layout in picture pixels, the cell grid that finds
// them, and their painting.

#include "platform/PictureItems.h"

#include "platform/Rasteriser.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

// Items are found through a grid of square cells of this many pixels.
constexpr int kCellPixels = 64;

// How many different label texts are kept laid out for drawing.
constexpr qsizetype kLaidOutTexts = 512;

// Text boxes leave their text this far from their edges.
constexpr int kTextMargin = 2;

// A label's halo reaches this many pixels around its text.
constexpr int kHalo = 1;

// Items are painted at 1:1 from tiles this many pixels square, at most this many kept (about
// 16 MB at a pixel ratio of 1: a few times a screenful).
constexpr int kTilePixels = 256;
constexpr std::size_t kKeptTiles = 64;

quint64 cellKey(int column, int row) {
    return (quint64(quint32(column)) << 32) | quint64(quint32(row));
}

// The cells a rectangle touches, as a range of columns and rows.
struct CellRange {
    int left, top, right, bottom;
};

CellRange cellsOf(const QRect& rect) {
    auto cell = [](int pixel) {
        return pixel >= 0 ? pixel / kCellPixels : -((-pixel - 1) / kCellPixels) - 1;
    };
    return {cell(rect.left()), cell(rect.top()), cell(rect.right()), cell(rect.bottom())};
}

bool laterFirst(const PictureItem* a, const PictureItem* b) {
    return a->order() < b->order();
}

CellRange tilesOf(const QRect& rect) {
    auto tile = [](int pixel) {
        return pixel >= 0 ? pixel / kTilePixels : -((-pixel - 1) / kTilePixels) - 1;
    };
    return {tile(rect.left()), tile(rect.top()), tile(rect.right()), tile(rect.bottom())};
}

QRect tileRect(quint64 key) {
    const auto column = int(qint32(quint32(key >> 32)));
    const auto row = int(qint32(quint32(key & 0xffffffffu)));
    return {column * kTilePixels, row * kTilePixels, kTilePixels, kTilePixels};
}

}  // namespace

PictureItems::PictureItems(QObject* parent) : QObject(parent) {}

PictureItems::~PictureItems() {
    // Nothing is painted any more: the items need not leave the grid one by one, each from
    // the middle of its cells' lists.
    const QList<PictureItem*> items = findChildren<PictureItem*>(Qt::FindDirectChildrenOnly);
    cells_.clear();
    tiles_.clear();
    for (PictureItem* item : items) {
        item->indexed_ = false;
    }
    qDeleteAll(items);
}

PictureItem* PictureItems::add(PictureItem::Kind kind, const QString& name) {
    auto* item = new PictureItem(this, kind, name, nextOrder_++);
    ++count_;
    layOut(item);
    return item;
}

QList<PictureItem*> PictureItems::all() const {
    QList<PictureItem*> items = findChildren<PictureItem*>(Qt::FindDirectChildrenOnly);
    std::sort(items.begin(), items.end(), laterFirst);
    return items;
}

PictureItem* PictureItems::at(QPoint pixel) const {
    const CellRange range = cellsOf(QRect(pixel, QSize(1, 1)));
    const auto cell = cells_.find(cellKey(range.left, range.top));
    if (cell == cells_.end()) {
        return nullptr;
    }
    PictureItem* top = nullptr;
    for (PictureItem* item : cell->second) {
        if (item->rect_.contains(pixel) && (!top || item->order_ > top->order_)) {
            top = item;
        }
    }
    return top;
}

PictureItem* PictureItems::at(QPoint viewPixel, const ViewZoom& zoom) const {
    if (zoom.isOne()) {
        return at(viewPixel);
    }
    // An item shows at the view place of its top-left pixel, at its own size: those that can
    // cover the view pixel have their top-left corner up to one item's size before it.
    const QRect search(zoom.shownPixel(viewPixel - QPoint(largest_.width(), largest_.height())),
                       zoom.shownPixel(viewPixel));
    const CellRange range = cellsOf(search);
    PictureItem* top = nullptr;
    for (int column = range.left; column <= range.right; ++column) {
        for (int row = range.top; row <= range.bottom; ++row) {
            const auto cell = cells_.find(cellKey(column, row));
            if (cell == cells_.end()) {
                continue;
            }
            for (PictureItem* item : cell->second) {
                if (zoom.itemRect(item->rect_).contains(viewPixel) &&
                    (!top || item->order_ > top->order_)) {
                    top = item;
                }
            }
        }
    }
    return top;
}

void PictureItems::setScale(const UserScale& scale) {
    scale_ = scale;
    dropTiles();
    layOutAll();
}

void PictureItems::setLook(const ItemLook& look) {
    const bool fontChanged = look.font != look_.font;
    look_ = look;
    labels_.clear();  // drawn in the old font or colours
    dropTiles();
    if (fontChanged) {
        labelSizes_.clear();
        layOutAll();
    }
}

QSize PictureItems::labelSize(const QString& text) const {
    // Marks' labels repeat a few captions many times, and an item is laid out at each of its
    // settings: each caption is measured once.
    auto found = labelSizes_.constFind(text);
    if (found == labelSizes_.cend()) {
        if (labelSizes_.size() >= kLaidOutTexts) {
            labelSizes_.clear();
        }
        found = labelSizes_.insert(text, QFontMetrics(look_.font).size(0, text));
    }
    return found.value();
}

void PictureItems::index(PictureItem* item, bool add) {
    // An item is in the grid while it shows: one that was hidden since still has to leave it.
    if (add ? (!item->visible_ || item->rect_.isEmpty()) : !item->indexed_) {
        return;
    }
    item->indexed_ = add;
    const CellRange range = cellsOf(paintedArea(*item));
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
            // The order within a cell does not matter (painting sorts, at() compares): the item
            // found, looking from the latest, changes place with the last.
            std::vector<PictureItem*>& list = cell->second;
            const auto found = std::find(list.rbegin(), list.rend(), item);
            if (found != list.rend()) {
                *found = list.back();
                list.pop_back();
            }
            if (list.empty()) {
                cells_.erase(cell);
            }
        }
    }
}

void PictureItems::layOut(PictureItem* item) {
    const bool wasShown = item->indexed_;
    const QRect before = wasShown ? paintedArea(*item) : QRect();
    index(item, false);
    if (wasShown) {
        staleTiles(before);
    }
    const QPointF pixels = scale_.toPixels(item->position_);
    const QPoint at(nearestPixelInt(pixels.x()), nearestPixelInt(pixels.y()));
    if (item->kind_ == PictureItem::Kind::Label) {
        // Sized to its text, as a label that fits itself to its caption.
        item->rect_ = QRect(at, labelSize(item->text_));
    } else {
        const double width = item->size_.width() * scale_.pixelsPerUnitX();
        const double height = item->size_.height() * scale_.pixelsPerUnitY();
        item->rect_ = QRect(at, QSize(std::max(1, int(std::lround(std::clamp(width, 0.0, 1e6)))),
                                      std::max(1, int(std::lround(std::clamp(height, 0.0, 1e6))))));
    }
    largest_ = largest_.expandedTo(item->rect_.size());
    index(item, true);
    if (item->indexed_) {
        if (!wasShown && item->order_ >= topOrder_ && item->freshAt_ < 0) {
            // Over every item shown: drawn over the tiles as they are.
            item->freshAt_ = qsizetype(fresh_.size());
            fresh_.push_back(item);
            topOrder_ = item->order_;
        } else {
            staleTiles(paintedArea(*item));
        }
    }
    if (!before.isEmpty()) {
        Q_EMIT changed(before);
    }
    if (item->visible_) {
        Q_EMIT changed(paintedArea(*item));
    }
    if (item == focusItem_) {
        Q_EMIT focusItemMoved(item);
    }
}

void PictureItems::layOutAll() {
    if (count_ == 0) {
        return;
    }
    for (PictureItem* item : all()) {
        layOut(item);
    }
}

void PictureItems::forget(PictureItem* item) {
    Q_EMIT itemGone(item->name_);
    const bool shown = item->indexed_;
    index(item, false);
    forgetFresh(item);
    if (shown) {
        staleTiles(paintedArea(*item));
        Q_EMIT changed(paintedArea(*item));
    }
    if (item == focusItem_.data()) {
        focusItem_ = nullptr;
        Q_EMIT focusItemMoved(nullptr);
    }
    item->owner_ = nullptr;
    --count_;
}

void PictureItems::requestFocus(PictureItem* item) {
    Q_EMIT focusRequested(item);
}

const QImage& PictureItems::drawnLabel(const QString& text, qreal pixelRatio) const {
    // Marks' labels repeat a few captions many times: each is drawn once and copied as often
    // as it shows.
    auto found = labels_.find(text);
    if (found == labels_.end() || found->devicePixelRatio() != pixelRatio) {
        if (labels_.size() >= kLaidOutTexts) {
            labels_.clear();
        }
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), look_.font);
        const QSizeF size = laidOut.size();
        QImage image((QSizeF(size.width() + 2 * kHalo, size.height() + 2 * kHalo) * pixelRatio)
                         .toSize()
                         .expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(look_.font);
        // A halo of the opposite lightness, one pixel around every stroke, keeps the text
        // readable on anything under it; the text itself keeps its colour and place.
        painter.setPen(look_.labelText.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
        for (int dy = -kHalo; dy <= kHalo; ++dy) {
            for (int dx = -kHalo; dx <= kHalo; ++dx) {
                if (dx != 0 || dy != 0) {
                    painter.drawStaticText(QPoint(kHalo + dx, kHalo + dy), laidOut);
                }
            }
        }
        painter.setPen(look_.labelText);
        painter.drawStaticText(QPoint(kHalo, kHalo), laidOut);
        painter.end();
        found = labels_.insert(text, image);
    }
    return found.value();
}

void PictureItems::collect(const QRect& viewRect, const ViewZoom& zoom,
                           std::vector<PictureItem*>& found) {
    // At 1:1 an item covers its own rectangle; at another zoom it shows from the view place of
    // its top-left pixel, so the cells searched reach one item's size before the rectangle.
    const QRect search = zoom.isOne()
                             ? viewRect
                             : QRect(zoom.shownPixel(viewRect.topLeft() -
                                                     QPoint(largest_.width(), largest_.height())),
                                     zoom.shownPixel(viewRect.bottomRight()));
    const CellRange range = cellsOf(search);
    for (int column = range.left; column <= range.right; ++column) {
        for (int row = range.top; row <= range.bottom; ++row) {
            const auto cell = cells_.find(cellKey(column, row));
            if (cell == cells_.end()) {
                continue;
            }
            for (PictureItem* item : cell->second) {
                if (item->paintPass_ != paintPass_ &&
                    paintedArea(zoom.itemRect(item->rect_), *item).intersects(viewRect)) {
                    item->paintPass_ = paintPass_;
                    found.push_back(item);
                }
            }
        }
    }
}

void PictureItems::paintFound(QPainter& painter, std::vector<PictureItem*>& found,
                              const PictureItem* skip, const ViewZoom& zoom) const {
    // Later items lie over earlier ones.
    std::sort(found.begin(), found.end(), laterFirst);
    painter.setFont(look_.font);
    for (const PictureItem* item : found) {
        if (item != skip) {
            paintItem(painter, *item, zoom.itemRect(item->rect_));
        }
    }
}

void PictureItems::paint(QPainter& painter, const QRegion& region, const PictureItem* skip) {
    paint(painter, region, skip, ViewZoom());
}

void PictureItems::paint(QPainter& painter, const QRegion& viewRegion, const PictureItem* skip,
                         const ViewZoom& zoom) {
    if (count_ == 0) {
        return;
    }
    if (zoom.isOne()) {
        paintFromTiles(painter, viewRegion, skip);
        return;
    }
    ++paintPass_;
    std::vector<PictureItem*> found;
    for (const QRect& rect : viewRegion) {
        collect(rect, zoom, found);
    }
    paintFound(painter, found, skip, zoom);
}

void PictureItems::forgetFresh(PictureItem* item) {
    if (item->freshAt_ >= 0) {
        fresh_[std::size_t(item->freshAt_)] = nullptr;
        item->freshAt_ = -1;
    }
}

void PictureItems::staleTiles(const QRect& pixels) {
    if (tiles_.empty() || pixels.isEmpty()) {
        return;
    }
    const CellRange range = tilesOf(pixels);
    for (int column = range.left; column <= range.right; ++column) {
        for (int row = range.top; row <= range.bottom; ++row) {
            const auto tile = tiles_.find(cellKey(column, row));
            if (tile != tiles_.end()) {
                tile->second.valid = false;
            }
        }
    }
}

void PictureItems::dropTiles() {
    tiles_.clear();
    for (PictureItem* item : fresh_) {
        if (item) {
            item->freshAt_ = -1;
        }
    }
    fresh_.clear();
}

void PictureItems::drawTile(Tile& tile, quint64 key, qreal pixelRatio) {
    const QRect area = tileRect(key);
    const QSize pixels = (QSizeF(area.size()) * pixelRatio).toSize();
    if (tile.image.size() != pixels) {
        tile.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        tile.image.setDevicePixelRatio(pixelRatio);
    }
    tile.image.fill(Qt::transparent);
    ++paintPass_;
    std::vector<PictureItem*> found;
    collect(area, ViewZoom(), found);
    if (!found.empty()) {
        QPainter painter(&tile.image);
        painter.translate(-area.topLeft());
        paintFound(painter, found, nullptr, ViewZoom());
    }
    tile.valid = true;
}

void PictureItems::paintFromTiles(QPainter& painter, const QRegion& region,
                                  const PictureItem* skip) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (ratio != tileRatio_) {
        dropTiles();
        tileRatio_ = ratio;
    }
    // The item an editor stands in for is left out where it lies, which is painted directly.
    QRegion tiled = region;
    QRegion direct;
    if (skip && skip->indexed_) {
        direct = region & paintedArea(*skip);
        tiled -= direct;
    }
    const quint64 pass = ++tilePass_;
    std::vector<quint64> used;
    for (const QRect& rect : tiled) {
        const CellRange range = tilesOf(rect);
        for (int column = range.left; column <= range.right; ++column) {
            for (int row = range.top; row <= range.bottom; ++row) {
                const quint64 key = cellKey(column, row);
                Tile& tile = tiles_[key];
                if (tile.usedInPass != pass) {
                    tile.usedInPass = pass;
                    used.push_back(key);
                }
            }
        }
    }
    // The tiles drawn now hold every item; those kept get the items shown since over them.
    // Tiles this paint does not use would miss those items: they go, and are drawn anew if
    // they are needed again.
    std::vector<quint64> kept;
    for (const quint64 key : used) {
        Tile& tile = tiles_[key];
        if (tile.valid) {
            kept.push_back(key);
        } else {
            drawTile(tile, key, ratio);
        }
    }
    if (!fresh_.empty()) {
        for (auto tile = tiles_.begin(); tile != tiles_.end();) {
            tile = tile->second.usedInPass == pass ? std::next(tile) : tiles_.erase(tile);
        }
        std::sort(kept.begin(), kept.end());
        std::unordered_map<quint64, std::unique_ptr<QPainter>> painters;
        for (PictureItem* item : fresh_) {
            if (!item) {
                continue;
            }
            item->freshAt_ = -1;
            if (!item->indexed_) {
                continue;
            }
            const CellRange range = tilesOf(paintedArea(*item));
            for (int column = range.left; column <= range.right; ++column) {
                for (int row = range.top; row <= range.bottom; ++row) {
                    const quint64 key = cellKey(column, row);
                    if (!std::binary_search(kept.begin(), kept.end(), key)) {
                        continue;
                    }
                    std::unique_ptr<QPainter>& onTile = painters[key];
                    if (!onTile) {
                        onTile = std::make_unique<QPainter>(&tiles_[key].image);
                        onTile->translate(-tileRect(key).topLeft());
                        onTile->setFont(look_.font);
                    }
                    paintItem(*onTile, *item, item->rect_);
                }
            }
        }
        fresh_.clear();
    } else if (tiles_.size() > kKeptTiles) {
        for (auto tile = tiles_.begin(); tile != tiles_.end() && tiles_.size() > kKeptTiles;) {
            tile = tile->second.usedInPass == pass ? std::next(tile) : tiles_.erase(tile);
        }
    }
    for (const QRect& rect : tiled) {
        const CellRange range = tilesOf(rect);
        for (int column = range.left; column <= range.right; ++column) {
            for (int row = range.top; row <= range.bottom; ++row) {
                const quint64 key = cellKey(column, row);
                const QRect area = tileRect(key);
                const QRect part = rect & area;
                painter.drawImage(QRectF(part), tiles_[key].image,
                                  QRectF(QPointF(part.topLeft() - area.topLeft()) * ratio,
                                         QSizeF(part.size()) * ratio));
            }
        }
    }
    if (!direct.isEmpty()) {
        painter.save();
        painter.setClipRegion(direct, Qt::IntersectClip);
        ++paintPass_;
        std::vector<PictureItem*> found;
        for (const QRect& rect : direct) {
            collect(rect, ViewZoom(), found);
        }
        paintFound(painter, found, skip, ViewZoom());
        painter.restore();
    }
}

QRect PictureItems::viewArea(const QRect& changedPixels, const ViewZoom& zoom) {
    if (changedPixels.isEmpty()) {
        return {};
    }
    // Zoomed, an item shows from the view place of its top-left pixel, so its halo does from
    // a pixel before that place, not from the place of the pixel before it.
    const QRect rect = changedPixels.adjusted(kHalo, kHalo, -kHalo, -kHalo);
    const QRect asLabel =
        rect.isEmpty() ? QRect() : zoom.itemRect(rect).adjusted(-kHalo, -kHalo, kHalo, kHalo);
    return asLabel | zoom.itemRect(changedPixels);
}

QRect PictureItems::paintedArea(const PictureItem& item) {
    return paintedArea(item.rect_, item);
}

QRect PictureItems::paintedArea(const QRect& rect, const PictureItem& item) {
    if (item.kind_ == PictureItem::Kind::Label && !rect.isEmpty()) {
        return rect.adjusted(-kHalo, -kHalo, kHalo, kHalo);
    }
    return rect;
}

void PictureItems::paintItem(QPainter& painter, const PictureItem& item, const QRect& rect) const {
    if (item.kind_ == PictureItem::Kind::Label) {
        // A label is transparent: its text is drawn over the picture, whatever lies there (a
        // figure's ring or hatch, a dark part of the map), with its halo.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawImage(rect.topLeft() - QPoint(kHalo, kHalo), drawnLabel(item.text_, ratio));
        return;
    }
    painter.fillRect(rect, item.background_);
    QRect text = rect;
    if (item.border_) {
        painter.setPen(look_.boxBorder);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        text.adjust(1, 1, -1, -1);
    }
    painter.save();
    painter.setClipRect(text, Qt::IntersectClip);
    painter.setPen(look_.boxText);
    painter.drawText(text.adjusted(kTextMargin, 0, -kTextMargin, 0),
                     int(item.alignment_) | Qt::TextSingleLine, item.text_);
    painter.restore();
}

}  // namespace platform
