#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>

#include <functional>

namespace platform {

class TiledPicture;

// The pen figures are drawn with, and the pixel-exact rasteriser that draws them: squares
// and circles onto the drawing of a tiled picture, in image pixels, with no antialiasing, so
// that a figure drawn twice in invert mode restores every pixel it touched.

enum class DrawMode {
    CopyPen,  // the pen's colour replaces the pixels
    Invert,   // every pixel touched by the pen or the fill is inverted, once
};

enum class FillStyle {
    Transparent,     // figures are outlined only
    HorizontalLine,  // the inside shows horizontal lines every 8 pixel rows
};

struct Pen {
    static constexpr int kMaxWidth = 32767;  // wider pens would only cover the whole picture

    int width = 1;  // pixels, 1..kMaxWidth
    QRgb foreColor = qRgb(0, 0, 0);
    QRgb fillColor = qRgb(0, 0, 0);
    DrawMode mode = DrawMode::CopyPen;
    FillStyle fillStyle = FillStyle::Transparent;
};

// The nearest pixel to a fractional pixel position (pixel centres sit on whole numbers),
// clamped far beyond any picture so that absurd values cannot overflow integer arithmetic.
double nearestPixel(double value);
int nearestPixelInt(double value);

// Told once, just before a figure writes its first pixel (not at all when it misses the
// picture), so that whoever needs the pixels as they were can keep them.
using BeforeWriting = std::function<void()>;

// A rectangle with the pixel positions a and b as opposite corners, outlined with the pen
// (centred on the outline; of an even width the extra pixel lies outside), its inside filled
// with the fill style. Returns the image pixels changed (empty when it missed the picture).
QRect rasteriseBox(TiledPicture& picture, const Pen& pen, QPointF a, QPointF b,
                   const BeforeWriting& beforeWriting);

// A whole circle around a pixel position, its radius in pixels: the pixels whose centres lie
// within half the pen width of the circle form the ring, those nearer the centre the inside.
// Absurd circles (far off, or too large to tell ring from inside) draw nothing.
QRect rasteriseCircle(TiledPicture& picture, const Pen& pen, QPointF centre, double radius,
                      const BeforeWriting& beforeWriting);

}  // namespace platform
