#pragma once

#include "platform/MapUnits.h"
#include "platform/PictureItems.h"
#include "platform/PictureStretch.h"
#include "platform/Rasteriser.h"
#include "platform/TiledPicture.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRgb>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace platform {

class PictureDocument;

// The picture of a document with its drawing as it was at one moment, as a press takes it for
// the preview of a drag. Taking one copies no pixels: the document it was taken from gives
// them back when asked, and copies them only when it is about to lose them.
class PictureSnapshot {
  public:
    PictureSnapshot() = default;
    bool isNull() const { return !state_; }
    // The snapshot's pixels (for a document that no longer holds them, a copy made then).
    QImage image() const;
    // Whether it holds pixels of its own, rather than its document giving them back when asked.
    bool hasOwnPixels() const;

    struct State;

  private:
    friend class PictureDocument;
    explicit PictureSnapshot(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The map picture as a document, with no widget: a picture layer with a persistent drawing
// kept over it, the pen and the pixel-exact figures drawn with it, snapshots, the user scale
// its drawing calls and items are placed in, and its items (labels and text boxes).
//
// `picture()` is the picture layer; `image()` is the picture with everything drawn since the
// layer was last set, as one image. The document never writes the picture it was given: the
// changes to the picture layer and the drawing are kept in tiles over it (TiledPicture), so
// drawing costs the tiles of the figure and never a copy of the picture, and whoever else
// holds the picture keeps sharing it. Its area may be larger than the picture (a view that
// sizes itself to its picture asks for its whole client area to be covered, setCover): the picture
// at the top-left corner, the background colour beyond it, so that a figure or a stretched copy of
// the picture shows anywhere in that area.
//
// Setting the picture layer back to a snapshot taken from the document restores only the
// pixels drawn since, so the cost of a preview move depends on the figure, not on the size of
// the map. Every change is told (changed) as the picture rectangle to paint again, so a view
// repaints only that.
class PictureDocument : public QObject {
    Q_OBJECT

  public:
    explicit PictureDocument(QObject* parent = nullptr);
    ~PictureDocument() override;

    // --- layers
    // The picture layer, at its own size. When something is drawn over it, this copies it.
    QImage picture() const;
    // Its size, without a copy (0 x 0 with no picture).
    QSize pictureSize() const { return layerSize_; }
    // The area drawn on: the picture's, or larger (see coverArea).
    QSize area() const { return pic_.area(); }
    // Sets the picture layer and drops the drawing. A null image empties the document.
    void setPicture(const QImage& picture);
    // Sets the picture layer to a snapshot and drops the drawing. A snapshot of this
    // document's own picture costs only what was drawn since it was taken.
    void setPicture(const PictureSnapshot& snapshot);
    // The picture with its drawing, as one image: the picture as it was set, shared, while
    // nothing is drawn over it; else a copy.
    QImage image() const { return pic_.composite(); }
    // image(), with the document left empty: the drawing goes into the picture as it was set,
    // which is copied only where someone else still holds it.
    QImage takeImage();
    // A snapshot of image(), taken without copying it.
    PictureSnapshot takeSnapshot();
    bool hasPicture() const { return !pic_.isNull(); }
    // Drops the drawing.
    void cls();

    // A snapshot the document holds as its picture, in place of an image of its own, for
    // another document to be set back to (the snapshot box beside the map keeps the press's
    // snapshot so). Setting an image drops it.
    void holdSnapshot(PictureSnapshot snapshot);
    const PictureSnapshot& heldSnapshot() const { return held_; }

    // The area the drawing is to cover at least, and the colour it shows beyond the picture
    // (an empty size asks for nothing), as a view sized to its picture asks for its client
    // area. Asked just before something is drawn or a snapshot taken: the area grows then,
    // never shrinks, and a new picture starts at its own size.
    struct Cover {
        QSize area;
        QRgb background = 0;
    };
    void setCover(std::function<Cover()> cover) { cover_ = std::move(cover); }

    // --- drawing, in user units, with the pen
    // A rectangle with a and b as opposite corners, outlined with the pen, its inside filled
    // with the fill style.
    void lineBox(QPointF a, QPointF b);
    // A whole circle around centre; radius in horizontal units. A radius of zero or less
    // draws nothing.
    void circle(QPointF centre, double radius);
    // Copies source stretched into the rectangle (user units) onto the drawing.
    void paintPicture(const QImage& source, QRectF target);
    // Copies the picture layer so, and keeps the stretch: until the drawing is dropped or
    // another picture is set, a point the view shows stands on stretch().toPicture(point) of
    // the picture itself.
    void paintPictureStretched(QRectF target);
    const PictureStretch& stretch() const { return stretch_; }

    // --- pen
    const Pen& pen() const { return pen_; }
    void setPen(const Pen& pen);
    void setDrawWidth(int pixels);
    void setFillColor(QRgb colour) { pen_.fillColor = colour; }
    void setDrawMode(DrawMode mode) { pen_.mode = mode; }
    void setFillStyle(FillStyle style) { pen_.fillStyle = style; }

    // --- units: the picture's top-left pixel is the scale's origin
    const UserScale& scale() const { return scale_; }
    void setScale(const UserScale& scale);

    // --- items: labels and text boxes over the picture, placed in its units
    PictureItems& items() { return *items_; }
    const PictureItems& items() const { return *items_; }

    // --- painting
    // Paints the picture with its drawing over a rectangle of its area (not the items); origin
    // is where the picture's top-left pixel lies in the painter's coordinates.
    void paint(QPainter& painter, QPoint origin, const QRect& rect) const;
    // The picture with its drawing over a rectangle of its area, as a new image of that
    // rectangle's size (parts beyond the area are left out).
    QImage pixels(const QRect& rect) const;

  Q_SIGNALS:
    // Pixels of the picture (and the items over them) that changed, in picture pixels.
    void changed(const QRect& pixels);
    // A new picture was set (its size may differ): everything changed.
    void pictureSet();

  private:
    friend class PictureSnapshot;

    // Grows the drawing to the area asked for by the cover.
    void growToCover();
    // The drawing becomes part of the picture layer.
    void commitDrawing();
    // Puts back the picture layer's pixels wherever something was drawn since it was set.
    void restoreDrawn();
    // What is about to change, for the snapshots taken from this document that would lose
    // their pixels by it: they get pixels of their own first.
    enum class Change {
        Pixels,             // pixels of the image (drawing, or taking the drawing back)
        LayerBecomesImage,  // the image with its drawing becomes the layer
        Everything,         // a new picture, or the document goes
    };
    void keepSnapshots(Change change);
    void pixelsChanged(const QRect& pixels);
    // The picture pixels a target rectangle in units covers, as paintPicture fills them;
    // nothing when it covers none or is not finite.
    std::optional<QRectF> targetPixels(QRectF target) const;

    TiledPicture pic_;               // the picture, its layer's changes and the drawing
    QSize layerSize_{0, 0};          // the picture layer's own size; the drawing may be larger
    std::vector<QRect> drawnRects_;  // rectangles drawn since the layer was set
    quint64 generation_ = 0;         // counts changes of the picture's pixels
    // Snapshots taken from this document that may still need it for their pixels.
    std::vector<std::weak_ptr<PictureSnapshot::State>> snapshots_;
    std::weak_ptr<PictureSnapshot::State> layerIs_;  // the snapshot the layer equals
    PictureSnapshot held_;
    std::function<Cover()> cover_;
    Pen pen_;
    UserScale scale_;
    PictureStretch stretch_;
    PictureItems* items_;
};

}  // namespace platform
