#pragma once

#include "platform/MapUnits.h"
#include "platform/PictureItem.h"
#include "platform/TiledPicture.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QStaticText>

#include <memory>
#include <unordered_map>
#include <vector>

class QLineEdit;

namespace platform {

enum class DrawMode {
    CopyPen,  // the pen's colour replaces the pixels
    Invert,   // every pixel touched by the pen or the fill is inverted, once
};

enum class FillStyle {
    Transparent,     // figures are outlined only
    HorizontalLine,  // the inside shows horizontal lines every 8 pixel rows
};

// The picture of a box with its drawing as it was at one moment, as a press takes it for the
// preview of a drag. Taking one copies no pixels: the box it was taken from gives them back
// when asked, and copies them only when it is about to lose them.
class PictureSnapshot {
  public:
    PictureSnapshot() = default;
    bool isNull() const { return !state_; }
    // The snapshot's pixels (for a box that no longer holds them, a copy made then).
    QImage image() const;
    // Whether it holds pixels of its own, rather than its box giving them back when asked.
    bool hasOwnPixels() const;

    struct State;

  private:
    friend class PictureBox;
    explicit PictureSnapshot(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// A picture box: a picture layer with a persistent drawing kept over it, and the labels and
// text boxes that marks put on it (PictureItem), drawn over both.
//
// `picture()` is the picture layer; `image()` is the picture with everything drawn since the
// layer was last set, as one image. The box never writes the picture it was given: the
// changes to the picture layer and the drawing are kept in tiles over it (TiledPicture), so
// drawing costs the tiles of the figure and never a copy of the picture, and whoever else
// holds the picture keeps sharing it. A box that sizes itself to its pictures (autoSize)
// keeps its drawing as large as itself: made larger than its picture, it grows the drawing to
// its whole client area before anything is drawn or a snapshot is taken, the picture at the
// top-left corner with the box's background beyond it, so a figure or a stretched copy of the
// picture shows anywhere in the box. Drawing is pixel-exact (no antialiasing), so a figure
// drawn twice in invert mode restores every pixel. Mouse events, drawing calls and the
// positions of child controls and items are in the box's user scale.
//
// The box repaints only the rectangles that changed. Setting the picture layer back to a
// snapshot taken from the box restores only the pixels drawn since, so the cost of a preview
// move depends on the figure, not on the size of the map.
class PictureBox : public QFrame {
    Q_OBJECT

  public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // --- layers
    // The picture layer, at its own size. When something is drawn over it, this copies it.
    QImage picture() const;
    // Its size, without a copy (0 x 0 with no picture).
    QSize pictureSize() const { return layerSize_; }
    // Sets the picture layer and drops the drawing. A null image empties the box. With
    // autoSize on, the box takes the size of the picture (plus its border).
    void setPicture(const QImage& picture);
    // Sets the picture layer to a snapshot and drops the drawing. A snapshot of this box's own
    // picture costs only what was drawn since it was taken.
    void setPicture(const PictureSnapshot& snapshot);
    // The picture with its drawing, as one image: the picture as it was set, shared, while
    // nothing is drawn over it; else a copy.
    QImage image() const { return pic_.composite(); }
    // The picture as it was set, whatever was drawn over it since (shared, never a copy).
    const QImage& pictureAsSet() const { return pic_.base(); }
    // A snapshot of image(), taken without copying it.
    PictureSnapshot takeSnapshot();
    bool hasPicture() const { return !pic_.isNull(); }
    void cls();      // drops the drawing
    void refresh();  // repaints the client area now

    // A snapshot the box holds as its picture, in place of an image of its own, for another
    // box to be set back to (the snapshot box beside the map keeps the press's snapshot so).
    // Setting an image drops it.
    void holdSnapshot(PictureSnapshot snapshot);
    const PictureSnapshot& heldSnapshot() const { return held_; }

    // --- drawing, in user units, with the current pen
    // A rectangle with a and b as opposite corners, outlined with the pen, its inside filled
    // with the fill style.
    void lineBox(QPointF a, QPointF b);
    // A whole circle around centre; radius in horizontal units. A radius of zero or less
    // draws nothing.
    void circle(QPointF centre, double radius);
    // Copies source stretched into the rectangle (user units) onto the drawing.
    void paintPicture(const QImage& source, QRectF target);

    // --- pen
    int drawWidth() const { return drawWidth_; }
    void setDrawWidth(int pixels);
    QRgb fillColor() const { return fillColor_; }
    void setFillColor(QRgb colour);
    DrawMode drawMode() const { return drawMode_; }
    void setDrawMode(DrawMode mode) { drawMode_ = mode; }
    FillStyle fillStyle() const { return fillStyle_; }
    void setFillStyle(FillStyle style) { fillStyle_ = style; }
    QRgb foreColor() const { return foreColor_; }
    void setForeColor(QRgb colour) { foreColor_ = colour; }

    // --- scale and geometry
    const UserScale& scale() const { return scale_; }
    void setScale(const UserScale& scale);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on) { autoSize_ = on; }
    // Top-left corner of the client area inside the widget (inside the border).
    QPoint clientOrigin() const;
    // Widget pixel position of a point in user units, and the user units of a widget position.
    QPoint unitsToWidget(QPointF units) const;
    QPointF widgetToUnits(QPointF widgetPixels) const;

    // Places a child control with its top-left corner at a point in user units. The unit
    // position is kept exactly and read back with childPosition().
    void placeChild(QWidget* child, QPointF units);
    static QPointF childPosition(const QWidget* child);

    // --- items: labels and text boxes drawn by the box
    // A new item, hidden, named name, over every item made before it. Deleting it (or the box)
    // takes it away.
    PictureItem* addItem(PictureItem::Kind kind, const QString& name);
    // Every item, in the order they were made.
    QList<PictureItem*> items() const;
    int itemCount() const { return int(itemCount_); }
    // The topmost visible item at a widget position, or none.
    PictureItem* itemAt(QPoint widgetPixel) const;
    PictureItem* focusItem() const { return focusItem_; }

  Q_SIGNALS:
    // buttons: the button that went down or up; held: every button held during a move.
    // A double-click's second press arrives as a press.
    void mouseDown(Qt::MouseButton button, platform::MapPoint units);
    void mouseMove(Qt::MouseButtons held, platform::MapPoint units);
    void mouseUp(Qt::MouseButton button, platform::MapPoint units);
    // A button pressed on the box will not be released here: the box was hidden, its window
    // lost the keyboard, was blocked by a dialog or closed, or something else took the mouse.
    void releaseLost();
    // An item is going away (deleted, or with the box).
    void itemGone(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class PictureItem;
    friend class PictureSnapshot;

    // --- layers
    // With autoSize on, grows the drawing to the client area where the box is larger than it.
    void coverClientArea();
    // The drawing becomes part of the picture layer.
    void commitDrawing();
    // Puts back the picture layer's pixels wherever something was drawn since it was set.
    void restoreDrawn();
    // What is about to change, for the snapshots taken from this box that would lose their
    // pixels by it: they get pixels of their own first.
    enum class Change {
        Pixels,             // pixels of the image (drawing, or taking the drawing back)
        LayerBecomesImage,  // the image with its drawing becomes the layer
        Everything,         // a new picture, or the box goes
    };
    void keepSnapshots(Change change);
    void pixelsChanged(const QRect& imageRect);
    void updateImageRect(const QRect& imageRect);

    // --- items
    void layOut(PictureItem* item);
    void forget(PictureItem* item);
    void index(PictureItem* item, bool add);
    void paintItems(QPainter& painter, const QRegion& region);
    void paintItem(QPainter& painter, const PictureItem& item) const;
    const QStaticText& laidOutText(const QString& text) const;
    void focusOn(PictureItem* item);
    void layOutAllItems();

    platform::MapPoint eventUnits(const QMouseEvent* event) const;
    // Watching the window while a button is held, to notice a release that will not come.
    void watchWindow(bool on);
    void loseRelease();

    TiledPicture pic_;               // the picture, its layer's changes and the drawing
    QSize layerSize_{0, 0};          // the picture layer's own size; the drawing may be larger
    std::vector<QRect> drawnRects_;  // image rectangles drawn since the layer was set
    quint64 generation_ = 0;         // counts changes of the picture's pixels
    // Snapshots taken from this box that may still need it for their pixels.
    std::vector<std::weak_ptr<PictureSnapshot::State>> snapshots_;
    std::weak_ptr<PictureSnapshot::State> layerIs_;  // the snapshot the layer equals
    PictureSnapshot held_;

    UserScale scale_;
    int drawWidth_ = 1;
    QRgb fillColor_ = qRgb(0, 0, 0);
    QRgb foreColor_ = qRgb(0, 0, 0);
    DrawMode drawMode_ = DrawMode::CopyPen;
    FillStyle fillStyle_ = FillStyle::Transparent;
    bool autoSize_ = false;
    Qt::MouseButtons pressed_;         // buttons pressed on the box and not yet released
    QPointer<QWidget> watchedWindow_;  // the window watched while a button is held

    // Items, found through a grid of cells over the widget, each listing the items that
    // cover it.
    QObject* itemRoot_;
    quint64 nextOrder_ = 0;
    qsizetype itemCount_ = 0;
    std::unordered_map<quint64, std::vector<PictureItem*>> cells_;
    quint64 paintPass_ = 0;
    QPointer<PictureItem> focusItem_;
    QLineEdit* editor_ = nullptr;                // stands in for the item that has the keyboard
    mutable QHash<QString, QStaticText> texts_;  // label texts laid out for drawing
};

}  // namespace platform
