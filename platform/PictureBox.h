#pragma once

#include "platform/MapUnits.h"

#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRgb>

namespace platform {

enum class DrawMode {
    CopyPen,  // the pen's colour replaces the pixels
    Invert,   // every pixel touched by the pen or the fill is inverted, once
};

enum class FillStyle {
    Transparent,     // figures are outlined only
    HorizontalLine,  // the inside shows horizontal lines every 8 pixel rows
};

// A picture box: a picture layer with a persistent drawing kept over it.
//
// `picture()` is the picture layer; `image()` is the picture with everything drawn since the
// layer was last set, as one image. Drawing is pixel-exact (no antialiasing), so a figure drawn
// twice in invert mode restores every pixel. Mouse events, drawing calls and the positions of
// child controls are in the box's user scale, as single-precision numbers.
//
// The box repaints only the rectangles that changed. Setting the picture layer back to the
// image it already holds (the snapshot of a preview) restores only the pixels drawn since,
// so the cost of a preview move depends on the figure, not on the size of the map.
class PictureBox : public QFrame {
    Q_OBJECT

  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // --- layers
    const QImage& picture() const { return picture_; }
    // Sets the picture layer and drops the drawing. A null image empties the box. With
    // autoSize on, the box takes the size of the picture (plus its border).
    void setPicture(const QImage& picture);
    // The picture with its drawing. Shares memory with the box until either is changed.
    QImage image() const { return image_; }
    bool hasPicture() const { return !picture_.isNull(); }
    void cls();      // drops the drawing
    void refresh();  // repaints the client area now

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
    void setScale(const UserScale& scale) { scale_ = scale; }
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

  Q_SIGNALS:
    // buttons: the button that went down or up; held: every button held during a move.
    // A double-click's second press arrives as a press.
    void mouseDown(Qt::MouseButton button, platform::MapPoint units);
    void mouseMove(Qt::MouseButtons held, platform::MapPoint units);
    void mouseUp(Qt::MouseButton button, platform::MapPoint units);
    // A button pressed on the box will not be released here: the box was hidden, its window
    // lost the keyboard, was blocked by a dialog or closed, or something else took the mouse.
    void releaseLost();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Puts back the picture layer's pixels wherever something was drawn since it was set.
    void restoreDrawn();
    void markDrawn(const QRect& imageRect);
    void updateImageRect(const QRect& imageRect);
    platform::MapPoint eventUnits(const QMouseEvent* event) const;
    // Watching the window while a button is held, to notice a release that will not come.
    void watchWindow(bool on);
    void loseRelease();

    QImage picture_;  // the picture layer
    QImage image_;    // picture layer plus drawing
    QRect drawn_;     // image pixels where image_ may differ from picture_
    UserScale scale_;
    int drawWidth_ = 1;
    QRgb fillColor_ = qRgb(0, 0, 0);
    QRgb foreColor_ = qRgb(0, 0, 0);
    DrawMode drawMode_ = DrawMode::CopyPen;
    FillStyle fillStyle_ = FillStyle::Transparent;
    bool autoSize_ = false;
    Qt::MouseButtons held_;            // buttons pressed on the box and not yet released
    QPointer<QWidget> watchedWindow_;  // the window watched while a button is held
};

}  // namespace platform
