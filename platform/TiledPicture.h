#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace platform {

// The pixels of a picture document in three layers: the picture as it was set (never written
// here, so whoever else holds it, such as a writer of its copy on disk, keeps sharing it), the
// changes made to the picture layer over it, and the drawing over both. The changes and the
// drawing are kept in square tiles, made the first time a pixel of theirs is drawn on, so
// drawing costs the tiles of the figure and never a copy of the picture. A tile on which only
// inverting was done holds just which of its pixels are inverted from the layer below (a bit
// each); the first other write gives it pixels of its own. The area may be larger than the
// picture: beyond it the picture layer shows the background colour.
class TiledPicture {
  public:
    static constexpr int kTile = 64;  // pixels along a tile's side

    // A new picture (RGB32 or null): its own size, no changes, no drawing.
    void setBase(const QImage& base);
    const QImage& base() const { return base_; }
    QSize area() const { return area_; }
    bool isNull() const { return area_.isEmpty(); }
    // Makes the area larger (to the right and down), showing the background colour there.
    void grow(QSize area, QRgb background);
    bool hasDrawing() const { return !drawing_.kept.empty(); }
    bool hasChanges() const { return !changes_.kept.empty(); }

    // Where a figure may write the pixels of row y from x on: the drawing's tile there, made
    // from the picture layer if new. count is set to how many pixels the pointer covers (to
    // the tile's edge). x and y must lie in the area.
    QRgb* drawingPixels(int x, int y, int* count);
    // Inverts the pixels of row y from x0 to x1 (inclusive, inside the area) in the drawing.
    void invertDrawing(int y, int x0, int x1);
    // Writes an image into the drawing at a place (pixels outside the area are left out).
    void drawImage(const QImage& patch, QPoint at);
    // The picture with its drawing over a rectangle of the area.
    QImage compositeOf(const QRect& rect) const;

    // Drops the drawing, telling dropped() each tile's rectangle.
    void dropDrawing(const std::function<void(const QRect&)>& dropped);
    // The drawing becomes part of the picture layer.
    void commitDrawing();

    // The picture layer, or the picture with its drawing, as one image of the given size (the
    // picture itself, shared, where nothing differs from it).
    QImage layer(QSize size) const;
    QImage composite() const;
    // The picture with its drawing, and the picture left empty: the tiles are written into
    // the picture itself, which is copied only where someone else still holds it.
    QImage takeComposite();
    // Whether an image is what composite() returns now without a copy: the picture itself,
    // with nothing differing from it.
    bool isComposite(const QImage& image) const {
        return !hasChanges() && !hasDrawing() && area_ == base_.size() &&
               image.cacheKey() == base_.cacheKey();
    }

    // Paints the picture with its drawing over a rectangle of the area; origin is where the
    // area's top-left pixel lies in the painter's coordinates.
    void paint(QPainter& painter, QPoint origin, const QRect& rect) const;

  private:
    // A kept tile: its pixels, or which of them are inverted from the layer below (one word per
    // row, bit x for column x).
    struct Tile {
        std::unique_ptr<QRgb[]> pixels;
        std::unique_ptr<quint64[]> inverted;
        bool isKept() const { return pixels || inverted; }
    };
    struct Tiles {
        std::vector<Tile> tiles;  // by tile index, empty where not kept
        std::vector<int> kept;    // indices of the kept tiles
        void reset(std::size_t count);
    };

    int columns() const { return (area_.width() + kTile - 1) / kTile; }
    int rows() const { return (area_.height() + kTile - 1) / kTile; }
    QRect tileRect(int index) const;
    // Fills a tile's buffer with the picture layer's pixels (the changes, else the picture,
    // else the background), and with the drawing over them.
    void fillFromLayer(int index, QRgb* into) const;
    void fillShown(int index, QRgb* into) const;
    void fillFromBase(const QRect& rect, QRgb* into, int intoStride) const;
    // The drawing's tile at index with pixels of its own.
    QRgb* drawingTilePixels(int index);
    void paste(QImage& image, bool withDrawing, QPoint offset) const;

    QImage base_;
    QSize area_;
    QRgb background_ = 0xff000000u;
    Tiles changes_;
    Tiles drawing_;
};

}  // namespace platform
