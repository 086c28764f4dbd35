// The items of a picture document: their layout in picture pixels, the cell grid that finds
// them, and their painting.

#include "platform/PictureItems.h"

#include "platform/Rasteriser.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>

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

}  // namespace

PictureItems::PictureItems(QObject* parent) : QObject(parent) {}

PictureItems::~PictureItems() {
    // The items leave the cell grid while it is still there.
    const QList<PictureItem*> items = findChildren<PictureItem*>(Qt::FindDirectChildrenOnly);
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
    layOutAll();
}

void PictureItems::setLook(const ItemLook& look) {
    const bool fontChanged = look.font != look_.font;
    look_ = look;
    labels_.clear();  // drawn in the old font or colours
    if (fontChanged) {
        layOutAll();
    }
}

QSize PictureItems::labelSize(const QString& text) const {
    return QFontMetrics(look_.font).size(0, text);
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
            std::vector<PictureItem*>& list = cell->second;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
            if (list.empty()) {
                cells_.erase(cell);
            }
        }
    }
}

void PictureItems::layOut(PictureItem* item) {
    const QRect before = item->indexed_ ? paintedArea(*item) : QRect();
    index(item, false);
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
    Q_EMIT changed(before);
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
    if (shown) {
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
    ++paintPass_;
    std::vector<PictureItem*> found;
    for (const QRect& rect : viewRegion) {
        collect(rect, zoom, found);
    }
    paintFound(painter, found, skip, zoom);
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
