#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The pixels of a picture's layer under what is drawn over it, kept in square tiles: before
// pixels are drawn on, the tiles they lie in are kept (once each), and taking the drawing back
// puts those tiles back. Drawing costs the tiles of the figure, however much was drawn before
// and however big the picture is.
class LayerTiles {
  public:
    static constexpr int kTile = 64;  // pixels along a tile's side

    // Drops every kept tile; the tiles now cover an image of this size.
    void reset(QSize imageSize);
    bool empty() const { return kept_.empty(); }

    // The image grew (at its bottom and right) to a size: kept tiles stay kept, and where a
    // tile at the old edge now covers more, it takes those pixels from image (the layer's).
    void grow(QSize imageSize, const QImage& image);

    // Keeps the tiles of an image rectangle that are not kept yet, from image (whose pixels
    // there are still the layer's).
    void keep(const QImage& image, const QRect& rect);
    // Puts every kept tile back into image, telling changed() each tile's rectangle, and drops
    // them.
    void restore(QImage& image, const std::function<void(const QRect&)>& changed);
    // Writes every kept tile into image (a copy of the drawn picture, to give the layer).
    void paste(QImage& image) const;

  private:
    QRect tileRect(int index) const;
    QRect tileRect(int index, int columns, QSize size) const;
    void copyRows(const QRect& rect, const uchar* from, qsizetype fromStride, qsizetype fromX,
                  uchar* to, qsizetype toStride, qsizetype toX) const;

    QSize size_;
    int columns_ = 0;
    std::vector<std::unique_ptr<QRgb[]>> tiles_;  // by index, empty where not kept
    std::vector<int> kept_;                       // indices of the kept tiles
};

}  // namespace platform
