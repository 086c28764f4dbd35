#pragma once

#include "shell/ListColumns.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <memory>
#include <optional>

class QScrollBar;
class QWheelEvent;
class QWidget;

namespace platform {
class PictureBox;
}

namespace canvas {

// The map view's scroll bars: HScroll1 and VScroll1 move the picture box inside the map area,
// its left and top edges at minus their values. Their ranges cover exactly the part of the box
// that lies outside the area (nothing when it fits), a page is the visible size and an arrow
// moves a few pixels; they follow every change of the box's size, whatever made it. The mouse
// wheel over the map scrolls up and down a tenth of the view a notch, and sideways with Shift
// held (with Ctrl it zooms: MapZoom). With the picture focused, the arrow keys scroll as the
// bars' arrows do, and Page Up and Page Down by a page.
//
// A drag with the left button while Space is held pans the view: the picture follows the
// pointer and the bars with it (the press places no mark then). Space is taken for that when
// the picture has the keyboard, and also when the pointer is over the map whichever widget of
// the window has the keyboard, except an editor on the map itself (a text box of the picture),
// where Space types a space. A Space tapped over the map without a drag into a text field of
// the window still types its space there, when it is let go or when the next key comes; away
// from the map Space is left to the widget that has the keyboard.
class MapScrolling : public QObject {
    Q_OBJECT

  public:
    static constexpr int kArrowPixels = 8;

    MapScrolling(QWidget& mapArea, platform::PictureBox& picture1, QScrollBar& hScroll1,
                 QScrollBar& vScroll1, QObject* parent = nullptr);
    ~MapScrolling() override;

    // A change of HScroll1 or VScroll1: the box follows the value.
    void horizontalChanged(int value);
    void verticalChanged(int value);
    // Sets both ranges from the box's size now and puts the box where the values say.
    void followBoxSize();
    // Sets both bars' values (each brought into its range), and the box goes with them.
    void scrollTo(QPoint values);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class SpaceKeys;

    void wheel(const QWheelEvent& event);
    // Whether key scrolled the map.
    bool key(int key);
    // Space pressed or let go in the window (seen by the application's filter before the widget
    // with the keyboard sees it), or another key while Space is held: whether it was taken.
    bool spaceKey(QObject* receiver, QEvent& event);
    // Whether the pointer is over the map area, on the screen.
    bool pointerOverTheMap() const;
    // Space held no more: a tap into a text field types the space it held back.
    void letGoOfSpace();
    // The drag that pans with Space held: whether the event was the pan's.
    bool pan(QEvent& event);
    void showPanPointer();

    QPointer<QWidget> mapArea_;
    // Held as a widget: its events reach the filter while it is being destroyed too.
    QPointer<QWidget> picture1_;
    QPointer<QScrollBar> hScroll1_;
    QPointer<QScrollBar> vScroll1_;
    // What a wheel turned that did not yet make a whole pixel, per bar.
    int pendingAcross_ = 0;
    int pendingDown_ = 0;
    bool spaceHeld_ = false;
    bool panning_ = false;
    bool pannedWhileHeld_ = false;
    // The text field outside the map that had the keyboard when Space was taken, if any: a
    // tap without a drag types the space there.
    QPointer<QWidget> heldFrom_;
    bool typingHeldSpace_ = false;
    // While Space is held from another widget, a press on the picture pans without taking the
    // keyboard from that widget: the picture's own way of taking it, kept meanwhile.
    std::optional<Qt::FocusPolicy> pictureFocus_;
    QPointF panFrom_;  // the pointer's place on the screen at the pan's press
    QPoint barsFrom_;  // the bars' values then
    // Last, so it stops watching the keys before anything else of this goes.
    std::unique_ptr<SpaceKeys> spaceKeys_;
};

// The list columns' scroll bar VScroll2: its value is the first line every column shows, so the
// six columns scroll together in the direction the bar moved, and its range follows the number
// of lines. The wheel over any of the columns moves the bar, and with it all six.
class ColumnScrolling : public QObject {
    Q_OBJECT

  public:
    ColumnScrolling(const shell::ListColumns& columns, QScrollBar& vScroll2,
                    QObject* parent = nullptr);

    // A change of VScroll2.
    void changed(int value);
    // Sets the range from the number of lines now.
    void followLines();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    shell::ListColumns columns_;
    QPointer<QScrollBar> vScroll2_;
    // What a wheel turned that did not yet make a whole line.
    int pendingLines_ = 0;
};

}  // namespace canvas
