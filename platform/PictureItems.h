#pragma once

#include "platform/MapUnits.h"
#include "platform/PictureItem.h"
#include "platform/ViewZoom.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QStaticText>

#include <unordered_map>
#include <vector>

class QPainter;

namespace platform {

// How items are drawn: the font of their texts and their colours (a view takes them from its
// widget's font and palette).
struct ItemLook {
    QFont font;
    QColor labelText{Qt::black};  // a label's text
    QColor boxText{Qt::black};    // a text box's text
    QColor boxBorder{Qt::darkGray};
};

// The labels and text boxes on a picture document: the items themselves (each a PictureItem,
// a child of this object), laid out in picture pixels from their positions in the picture's
// units, found through a grid of square cells over the picture (each cell listing the items
// that cover it), and painted onto any QPainter, only those in the region asked for.
class PictureItems : public QObject {
    Q_OBJECT

  public:
    explicit PictureItems(QObject* parent = nullptr);
    ~PictureItems() override;

    // A new item, hidden, named name, over every item made before it. Deleting it (or its
    // owner) takes it away.
    PictureItem* add(PictureItem::Kind kind, const QString& name);
    // Every item, in the order they were made.
    QList<PictureItem*> all() const;
    int count() const { return int(count_); }
    // The topmost visible item at a picture pixel, or none.
    PictureItem* at(QPoint pixel) const;
    // The topmost visible item at a pixel of a view showing the picture at a zoom, where each
    // item shows at the place of its top-left corner and at its own size (ViewZoom::itemRect).
    PictureItem* at(QPoint viewPixel, const ViewZoom& zoom) const;

    // The units items are placed in; changing them lays every item out again.
    void setScale(const UserScale& scale);
    void setLook(const ItemLook& look);
    // A label's size: that of its text in the items' font.
    QSize labelSize(const QString& text) const;

    // Paints the items that lie in a region of the picture, later ones over earlier ones; the
    // painter's coordinates are picture pixels. `skip`, when given, is left out (an editor
    // shows it).
    void paint(QPainter& painter, const QRegion& region, const PictureItem* skip = nullptr);
    // The same in a view showing the picture at a zoom: the region and the painter's
    // coordinates are view pixels, each item at its place in the view, at its own size.
    void paint(QPainter& painter, const QRegion& viewRegion, const PictureItem* skip,
               const ViewZoom& zoom);
    // The view pixels to paint again at a zoom for a change of an item's pixels, as changed()
    // tells it (the item's rectangle, with a label's halo around it): the item's rectangle
    // placed in the view as it is painted there, with the halo around that. A text box's
    // change is taken for a label's, repainting a pixel more around it.
    static QRect viewArea(const QRect& changedPixels, const ViewZoom& zoom);

    // The item with the keyboard, as its view says; none when it goes.
    PictureItem* focusItem() const { return focusItem_; }
    void setFocusItem(PictureItem* item) { focusItem_ = item; }
    // Text typed into the editor standing in for an item (the editor shows it: nothing is
    // repainted).
    static void setTypedText(PictureItem& item, const QString& text) { item.text_ = text; }

  Q_SIGNALS:
    // Picture pixels that must be painted again.
    void changed(const QRect& pixels);
    // An item is going away (deleted, or with its owner).
    void itemGone(const QString& name);
    // An item asked for the keyboard (PictureItem::setFocus).
    void focusRequested(platform::PictureItem* item);
    // The item with the keyboard was laid out again: an editor standing in for it follows.
    void focusItemMoved(platform::PictureItem* item);

  private:
    friend class PictureItem;

    void layOut(PictureItem* item);
    void layOutAll();
    void forget(PictureItem* item);
    void requestFocus(PictureItem* item);
    void index(PictureItem* item, bool add);
    // The visible items whose rectangle, as mapped (itemRect, in view pixels), meets a view
    // rectangle, each once per paint pass.
    void collect(const QRect& viewRect, const ViewZoom& zoom, std::vector<PictureItem*>& found);
    void paintFound(QPainter& painter, std::vector<PictureItem*>& found, const PictureItem* skip,
                    const ViewZoom& zoom) const;
    void paintItem(QPainter& painter, const PictureItem& item, const QRect& rect) const;
    // The pixels painting an item touches: a label's halo reaches one pixel beyond its text.
    static QRect paintedArea(const PictureItem& item);
    // The same for the item shown over rect (its rectangle as a view maps it).
    static QRect paintedArea(const QRect& rect, const PictureItem& item);
    // A label's text with its halo, drawn once into an image of its own for a device of this
    // pixel ratio: a preview move repaints the labels under the figure each time, and nine
    // strokes of the same text a label each would be most of the move's cost.
    const QImage& drawnLabel(const QString& text, qreal pixelRatio) const;

    // At 1:1 the items are painted from tiles of kTilePixels square, each the items over it
    // drawn once onto transparency in their order, so a repaint costs a copy of the tiles it
    // covers however many items lie there. A tile is drawn anew when an item over it changes
    // or goes; an item newly shown over every other (each mark's labels, as they come) is
    // drawn onto the tiles kept at the next paint, and nothing else is drawn again.
    struct Tile {
        QImage image;
        bool valid = false;
        quint64 usedInPass = 0;
    };
    void paintFromTiles(QPainter& painter, const QRegion& region, const PictureItem* skip);
    void drawTile(Tile& tile, quint64 key, qreal pixelRatio);
    // The tiles over a rectangle must be drawn anew.
    void staleTiles(const QRect& pixels);
    void dropTiles();
    void forgetFresh(PictureItem* item);

    UserScale scale_;
    ItemLook look_;
    quint64 nextOrder_ = 0;
    qsizetype count_ = 0;
    QSize largest_{0, 0};  // the largest width and height an item has had, in pixels
    std::unordered_map<quint64, std::vector<PictureItem*>> cells_;
    quint64 paintPass_ = 0;
    QPointer<PictureItem> focusItem_;
    mutable QHash<QString, QImage> labels_;     // label texts drawn with their halos
    mutable QHash<QString, QSize> labelSizes_;  // label texts' sizes in the items' font
    std::unordered_map<quint64, Tile> tiles_;   // by tile column and row
    qreal tileRatio_ = 0;                       // the device pixel ratio the tiles are drawn for
    // Items shown over every other since the last paint, in their order (nullptr: gone since).
    std::vector<PictureItem*> fresh_;
    quint64 topOrder_ = 0;  // the order of the last item that went into fresh_
    quint64 tilePass_ = 0;
};

}  // namespace platform
