#pragma once

#include "platform/MapUnits.h"
#include "platform/PictureDocument.h"
#include "platform/PictureItem.h"
#include "platform/ViewZoom.h"

#include <QFrame>
#include <QPointF>
#include <QPointer>
#include <QRect>

class QLineEdit;

namespace platform {

// A picture box: the view of a picture document (PictureDocument) in a sunken frame. It
// paints only the rectangles of the document that changed or were exposed, reports mouse
// events in the document's user units, tells when a pressed button will not be released on
// it, and puts one real editor over the text box item that has the keyboard.
//
// Where widget pixels and the document's units meet is one place, the mapping section below:
// the picture's top-left pixel lies at the top-left corner of the client area, and the view's
// zoom (ViewZoom) says how many widget pixels show one picture pixel, 1:1 unless zoomed. The
// document never changes with the zoom: mouse positions are mapped back through it, so a
// point has the same units at any zoom, and the view paints the document scaled (nearest
// neighbour when magnified, so every picture pixel shows whole; smoothly when reduced). Items
// show at their places, at their own size.
//
// A box that sizes itself to its pictures (autoSize) takes the size of each new picture (plus
// its border) and asks the document to keep its drawing as large as the client area, the box's
// background beyond the picture, so a figure or a stretched copy of the picture shows anywhere
// in the box.
class PictureBox : public QFrame {
    Q_OBJECT

  public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    PictureDocument& document() { return *document_; }
    const PictureDocument& document() const { return *document_; }

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on) { autoSize_ = on; }

    // --- zoom
    const ViewZoom& zoom() const { return zoom_; }
    // Shows the document at another zoom: the box takes its size at 1:1, zoomed.
    void setZoom(const ViewZoom& zoom);
    // The client area's size at 1:1, in picture pixels.
    QSize clientAtOneToOne() const;

    // --- mapping between widget pixels and the document
    // Top-left corner of the client area inside the widget (inside the border), where the
    // picture's top-left pixel shows.
    QPoint clientOrigin() const;
    // Widget pixel position of a point in user units, and the user units of a widget position.
    QPoint unitsToWidget(QPointF units) const;
    QPointF widgetToUnits(QPointF widgetPixels) const;
    // The widget pixels that show a rectangle of picture pixels (reduced, those they count
    // in), and the picture pixel under a widget pixel.
    QRect pictureToWidget(const QRect& pixels) const;
    QPoint widgetToPicture(QPoint widgetPixel) const;
    // Where an item shows, in widget pixels.
    QRect itemToWidget(const PictureItem& item) const;

    // The topmost visible item at a widget position, or none.
    PictureItem* itemAt(QPoint widgetPixel) const;

  Q_SIGNALS:
    // buttons: the button that went down or up; held: every button held during a move.
    // A double-click's second press arrives as a press.
    void mouseDown(Qt::MouseButton button, platform::MapPoint units);
    void mouseMove(Qt::MouseButtons held, platform::MapPoint units);
    void mouseUp(Qt::MouseButton button, platform::MapPoint units);
    // A button pressed on the box will not be released here: the box was hidden, its window
    // lost the keyboard, was blocked by a dialog or closed, or something else took the mouse.
    void releaseLost();
    // The view shows the document at another zoom.
    void zoomChanged(const platform::ViewZoom& zoom);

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
    void pictureSet();
    void takeLook();
    // Asks for a part of the box to be painted anew. Between two paints the repaint manager
    // keeps the union of every part asked for, and growing a union of many scattered parts
    // costs more at each (a stream of marks asks for thousands): after kPartsPerPaint parts
    // the box asks for their bounds instead, which takes in every further part at no cost.
    void updatePart(const QRect& part);
    static constexpr int kPartsPerPaint = 32;
    // Paints a rectangle of the client area's pixels of the picture at a zoom other than 1:1.
    void paintZoomed(QPainter& painter, const QRect& part) const;
    // A press on a text box item gives it the keyboard; true when it did.
    bool pressOnTextBox(const QMouseEvent* event);
    void press(const QMouseEvent* event);
    // The one editor standing in for the item with the keyboard.
    void focusOn(PictureItem* item);
    void focusMoved(PictureItem* item);
    void typed(const QString& text);

    platform::MapPoint eventUnits(const QMouseEvent* event) const;
    // Watching the window while a button is held, to notice a release that will not come.
    void watchWindow(bool on);
    void loseRelease();

    PictureDocument* document_;
    bool autoSize_ = false;
    ViewZoom zoom_;
    QSize clientAtOne_;                // the client area's size at 1:1, while zoomed
    Qt::MouseButtons pressed_;         // buttons pressed on the box and not yet released
    QPointer<QWidget> watchedWindow_;  // the window watched while a button is held
    QLineEdit* editor_ = nullptr;      // stands in for the item that has the keyboard
    int partsSincePaint_ = 0;          // parts asked to be painted since the last paint
    QRect partsBounds_;                // and their bounds
};

}  // namespace platform
